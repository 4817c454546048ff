#pragma once

#include <cstddef>
#include <cstdint>

namespace song {

// Fresh memory of exactly the size asked for. Large blocks get pages of their own, faulted
// in one go (on huge pages where the system offers them): touching fresh memory page by
// page costs a fault each, and those are expensive on a virtual machine.
class TBlock {
public:
    TBlock() = default;
    explicit TBlock(std::size_t bytes);
    ~TBlock() { Release(); }
    TBlock(TBlock&& other) noexcept;
    TBlock& operator=(TBlock&& other) noexcept;

    std::uint8_t* Data() const { return data; }
    std::size_t Size() const { return size; }

private:
    void Release();

    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An array of trivially copyable entries in a block of its exact size.
template <typename T>
class TArray {
public:
    TArray() = default;
    explicit TArray(std::size_t count) : block(count * sizeof(T)) {}
    T* Data() const { return reinterpret_cast<T*>(block.Data()); }
    T& operator[](std::size_t index) const { return Data()[index]; }
    std::size_t Bytes() const { return block.Size(); }

private:
    TBlock block;
};

} // namespace song
