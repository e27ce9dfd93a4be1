/*
 * Maps private pages in the constructor and hands them back in release(), which the destructor and
 * move assignment share; null m_data with zero m_length means nothing is owned.
 */
#include "engine/AlignedBuffer.h"

#include <sys/mman.h>
#include <utility>

AlignedBuffer::AlignedBuffer(size_t length)
{
    if (length == 0)
        return;
    // Anonymous memory comes zeroed; MAP_POPULATE maps all of it now instead of at each first touch.
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // mmap fails with MAP_FAILED, not null, so the members keep their null defaults.
    if (p == MAP_FAILED)
        return;
    m_data = static_cast<unsigned char *>(p);
    m_length = length;
}

AlignedBuffer::~AlignedBuffer()
{
    release();
}

AlignedBuffer::AlignedBuffer(AlignedBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_length(std::exchange(other.m_length, 0))
{
}

AlignedBuffer &AlignedBuffer::operator=(AlignedBuffer &&other) noexcept
{
    // A self-move would otherwise unmap the pages and end up empty.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

void AlignedBuffer::release()
{
    if (m_data)
        ::munmap(m_data, m_length);
    // Cleared so that a repeated release() unmaps nothing.
    m_data = nullptr;
    m_length = 0;
}
