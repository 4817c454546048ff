#pragma once

#include <cstddef>
#include <cstdint>

namespace song {

// Fresh memory of exactly the size asked for. Large blocks get pages of their own, faulted
// in one go (on huge pages where the system offers them): touching fresh memory page by
// page costs a fault each, and those are expensive on a virtual machine. A block faulted
// by parts always has pages of its own, small ones, given back whole when it goes.
class TBlock {
public:
    // Whether a block's pages are faulted in at once, or by Populate, part by part.
    enum class TFaults { AtOnce, ByParts };

    TBlock() = default;
    explicit TBlock(std::size_t bytes, TFaults faults = TFaults::AtOnce);
    ~TBlock() { Free(); }
    TBlock(TBlock&& other) noexcept;
    TBlock& operator=(TBlock&& other) noexcept;

    std::uint8_t* Data() const { return data; }
    std::size_t Size() const { return size; }
    // Faults in the pages of bytes at offset, in one go, in a block faulted by parts (the
    // others' are in already). Threads may populate parts of one block side by side: the
    // system's work of clearing the pages is shared out.
    void Populate(std::size_t offset, std::size_t bytes) const;
    // Gives back the whole pages among bytes at offset, in a block faulted by parts; they
    // read as zeros if touched again.
    void Release(std::size_t offset, std::size_t bytes) const;

private:
    bool Mapped() const; // pages of its own, else the heap's
    std::size_t HugeBytes() const; // the part asked for on huge pages
    void Free();

    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    TFaults faults = TFaults::AtOnce;
};

// An array of trivially copyable entries in a block of its exact size.
template <typename T>
class TArray {
public:
    TArray() = default;
    explicit TArray(std::size_t count, TBlock::TFaults faults = TBlock::TFaults::AtOnce)
        : block(count * sizeof(T), faults)
    {
    }
    T* Data() const { return reinterpret_cast<T*>(block.Data()); }
    void Populate(std::size_t first, std::size_t count) const { block.Populate(first * sizeof(T), count * sizeof(T)); }
    void Release(std::size_t first, std::size_t count) const { block.Release(first * sizeof(T), count * sizeof(T)); }
    T& operator[](std::size_t index) const { return Data()[index]; }
    std::size_t Bytes() const { return block.Size(); }

private:
    TBlock block;
};

} // namespace song
