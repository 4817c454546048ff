#include "song/SongMemory.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace song {

namespace {

constexpr std::size_t LargeBlock = 256u << 10;
constexpr std::size_t HugePage = 2u << 20;
constexpr std::size_t Page = 4096;

std::size_t RoundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

// The part of a block on huge pages: the huge pages it fills, and its tail too where that
// fills most of one. A huge page is cleared in one go, where the tail's small pages cost a
// fault each; the tail then holds at most a third more than it uses.
std::size_t HugeSpan(std::size_t bytes)
{
    const std::size_t whole = bytes / HugePage * HugePage;
    return bytes - whole >= HugePage / 4 * 3 ? whole + HugePage : whole;
}

// What a block reserves: whole huge pages where it has any, so that the system places it
// on a huge page boundary. Only what it uses becomes resident, but for its huge tail.
std::size_t MappedSize(std::size_t bytes, std::size_t hugeSpan)
{
    return RoundUp(bytes, hugeSpan > 0 ? HugePage : Page);
}

} // namespace

TBlock::TBlock(std::size_t bytes, TFaults faulting) : size(bytes), faults(faulting)
{
    if (size == 0)
        return;
    if (!Mapped()) {
        data = static_cast<std::uint8_t*>(::operator new(size));
        return;
    }
    void* block = ::mmap(nullptr, MappedSize(size, HugeBytes()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    // Hints only: where refused, the pages still arrive on first touch. The rest of the
    // block on small pages, so that a block just over a huge page does not hold a second one.
    if (const std::size_t huge = HugeBytes(); huge > 0)
        ::madvise(block, huge, MADV_HUGEPAGE);
    data = static_cast<std::uint8_t*>(block);
    if (faults == TFaults::AtOnce)
        ::madvise(block, RoundUp(size, Page), MADV_POPULATE_WRITE);
}

// A block faulted by parts stays on small pages: its parts' ends are given back page by
// page, and a huge page asked for soon after another process freed much memory waits for
// the system to put free memory together (a 50 MB song's records took 218 ms on huge
// pages against 139 ms on small ones, loaded right after FluidSynth's loader had ended).
std::size_t TBlock::HugeBytes() const
{
    return faults == TFaults::AtOnce ? HugeSpan(size) : 0;
}

bool TBlock::Mapped() const
{
    return faults == TFaults::ByParts || size >= LargeBlock;
}

void TBlock::Populate(std::size_t offset, std::size_t bytes) const
{
    if (faults != TFaults::ByParts || bytes == 0)
        return; // in already, or the heap's
    const std::size_t first = offset / Page * Page;
    ::madvise(data + first, RoundUp(offset + bytes, Page) - first, MADV_POPULATE_WRITE);
}

void TBlock::Release(std::size_t offset, std::size_t bytes) const
{
    const std::size_t first = RoundUp(offset, Page);
    const std::size_t end = (offset + bytes) / Page * Page;
    if (faults == TFaults::ByParts && first < end)
        ::madvise(data + first, end - first, MADV_DONTNEED);
}

TBlock::TBlock(TBlock&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), faults(other.faults)
{
}

TBlock& TBlock::operator=(TBlock&& other) noexcept
{
    Free();
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    faults = other.faults;
    return *this;
}

void TBlock::Free()
{
    if (!data)
        return;
    if (!Mapped())
        ::operator delete(data);
    else
        ::munmap(data, MappedSize(size, HugeBytes()));
    data = nullptr;
}

} // namespace song
