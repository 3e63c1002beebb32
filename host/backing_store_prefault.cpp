#include "backing_store_prefault.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <system_error>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

BackingStorePrefault::BackingStorePrefault([[maybe_unused]] QWidget* window)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    QBackingStore* store = window->backingStore();
    if (!store)
        return;
    // The size the first repaint asks for, so that it keeps this store.
    store->resize(window->size());
    const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const auto begin = first & ~(page - 1);
    const auto end = first + static_cast<std::uintptr_t>(image->sizeInBytes());
    try {
        // Faulting pages in for writing changes no byte of them, so painting may
        // start at any time. Should the store be replaced meanwhile (the window
        // resized), the call finds other memory there or none, and changes no
        // byte of that either.
        m_thread = std::thread([begin, end] {
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
        });
    } catch (const std::system_error&) {
        // No thread: painting faults the pages in, as it would anyway.
    }
#endif
}

BackingStorePrefault::~BackingStorePrefault()
{
    if (m_thread.joinable())
        m_thread.join();
}
