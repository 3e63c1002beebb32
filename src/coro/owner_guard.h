#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <utility>

namespace wendrel {

// What a coroutine that waits on behalf of an object must know when it goes on:
// whether the object is still there. It may go at any time its owner chooses (a page
// closed while a load waits for the disk, a call's frame ended while its socket had
// an answer queued), and with it everything meant for it.
//
//     const OwnerGuard owner(this);
//     co_await something;
//     if (!owner)
//         co_return; // gone while we waited: touch nothing of it
//
// An awaiter whose wait ends inside a handler (a socket's, a dialog's) resumes its
// caller with resumeLater(): from the event loop, so that the handler runs to its end
// first, and only while the owner lives.
class OwnerGuard {
public:
    explicit OwnerGuard(QObject* owner) : m_owner(owner) {}

    explicit operator bool() const { return !m_owner.isNull(); }

    // Resumes `waiting` from the owner's event loop; never, when the owner is gone
    // before that turn comes, or already is.
    void resumeLater(std::coroutine_handle<> waiting) const
    {
        later([waiting] { waiting.resume(); });
    }

    // Calls `step` from the owner's event loop, on the same terms.
    template <typename Step>
    void later(Step step) const
    {
        if (m_owner)
            QMetaObject::invokeMethod(m_owner.data(), std::move(step), Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_owner;
};

} // namespace wendrel
