#pragma once

#include <cstddef>

// Zeroed, page-aligned memory for the engines' write buffers, with every page in place from the
// start. A buffer faulted in page by page while it is first filled costs about 10 ms per 4 MiB on
// a virtual machine, all of it before the first write; taken in one go it costs about a tenth.
// Pages are aligned beyond what direct writes ask (MediumWriter::Alignment).
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    // Null (data() is nullptr) when the memory could not be had, or length is 0.
    explicit AlignedBuffer(size_t length);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer &&other) noexcept;
    AlignedBuffer &operator=(AlignedBuffer &&other) noexcept;
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;

    unsigned char *data() const { return m_data; }
    size_t size() const { return m_length; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    void release();

    unsigned char *m_data = nullptr;
    size_t m_length = 0;
};
