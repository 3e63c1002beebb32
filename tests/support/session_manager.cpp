/*
 * Plays an X session manager for a test: it accepts clients on a local ICE socket, registers them,
 * and carries a logout through to its end or its cancellation. The test's request is stored under
 * a mutex and a byte in a pipe wakes the loop thread, which asks every client to save itself.
 * Their replies arrive as static callbacks that find the loop through a data pointer, and the last
 * reply or a cancellation sets the outcome that the test waits for. Setup must be complete before
 * the thread starts, and the thread must be joined before anything it uses is closed.
 */
#include "session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wendrel::test {
namespace {

// Only clients on this machine's local socket: the listener libICE also opens on
// TCP refuses everyone, and no authentication is asked of local clients.
Bool acceptLocalOnly(char* hostName)
{
    // ICE puts the transport in front of the host name, so a name that begins with tcp/ is
    // refused, and so is a missing name.
    return hostName && std::string_view(hostName).starts_with("local/") ? True : False;
}

} // namespace

// Everything libSM and libICE are called with runs on one thread of its own, which
// waits in poll() on the listeners, the connections and a pipe that wakes it for
// the test's requests. What the test reads is behind a mutex.
class SessionManager::Loop {
public:
    std::expected<void, std::string> listen()
    {
        // libICE's own handler ends the process when a client's connection breaks,
        // as one does when its program ends: here the loop closes it instead.
        IceSetIOErrorHandler([](IceConn) {});
        // The libraries write their reason for a failure here; the zeros make it an empty string
        // if they write nothing.
        char error[256] = {};
        // libSM keeps this pointer and hands it to newClient, so the Loop must stay at one address
        // from here on.
        if (!SmsInitialize("wendrel-test", "1.0", &Loop::newClient, this, &acceptLocalOnly, sizeof error, error))
            return std::unexpected("SmsInitialize: " + std::string(error));
        if (!IceListenForConnections(&m_listenerCount, &m_listeners, sizeof error, error))
            return std::unexpected("IceListenForConnections: " + std::string(error));
        // There can be one listener for each transport. All get the same check, but only a local
        // one supplies the address that clients are told.
        for (int i = 0; i < m_listenerCount; ++i) {
            IceSetHostBasedAuthProc(m_listeners[i], &acceptLocalOnly);
            char* id = IceGetListenConnectionString(m_listeners[i]);
            if (id && std::string_view(id).starts_with("local/"))
                m_address = id;
            // libICE allocates the string for the caller, so it is copied above and released here;
            // free() accepts null.
            std::free(id);
        }
        if (m_address.empty())
            return std::unexpected(std::string("no local listener"));
        // Neither end may block: draining stops when a read finds the pipe empty, and wake()
        // returns at once even if the pipe is full.
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::unexpected(std::string("pipe: ") + std::strerror(errno));
        // Started last, because the thread reads the listeners and the pipe without a lock.
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        return {};
    }

    ~Loop()
    {
        m_thread.request_stop();
        // A stop request does not interrupt poll(), so without this byte the join could wait up to
        // a second.
        wake();
        // There is no thread to join when listen() failed before starting one.
        if (m_thread.joinable())
            m_thread.join();
        // After the join no other thread calls into libICE, so the connections can be closed from
        // here.
        for (IceConn connection : m_connections)
            IceCloseConnection(connection);
        if (m_listeners)
            IceFreeListenObjs(m_listenerCount, m_listeners);
        for (const int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    const std::string& address() const { return m_address; }

    // The condition is tested with the mutex held, so it may read the shared values directly but
    // must not lock again. The result says whether it held at the end.
    bool waitFor(std::chrono::milliseconds timeout, const auto& condition)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return condition(); });
    }

    void endSession(bool allowInteraction)
    {
        {
            // The old outcome is cleared under the same lock that stores the request, so a wait
            // that follows cannot pick up the result of an earlier logout.
            std::lock_guard lock(m_mutex);
            m_request = allowInteraction ? Request::endWithInteraction : Request::endWithoutInteraction;
            m_outcome = Outcome::pending;
            m_askedToInteract = false;
        }
        wake();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Counts registrations and does not go down when a client leaves.
    int m_registered = 0;
    Outcome m_outcome = Outcome::pending;
    bool m_askedToInteract = false;

private:
    // There is one slot, not a queue: a second request made before the thread takes the first
    // replaces it.
    enum class Request { none, endWithInteraction, endWithoutInteraction };

    void wake()
    {
        const char byte = 0;
        // The result does not matter: if the pipe is full, the bytes already in it will wake the
        // thread.
        [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    }

    // Applies a change under the lock and notifies after releasing it, so that the woken test does
    // not run straight into a held mutex.
    void changed(const auto& change)
    {
        {
            std::lock_guard lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }

    void run(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            // Rebuilt each round in a fixed order: the pipe, the listeners, the connections. With
            // two listeners the first connection stands at index 3, and the loops below count on
            // that.
            std::vector<pollfd> fds;
            fds.push_back({.fd = m_wake[0], .events = POLLIN, .revents = 0});
            for (int i = 0; i < m_listenerCount; ++i)
                fds.push_back({.fd = IceGetListenConnectionNumber(m_listeners[i]), .events = POLLIN, .revents = 0});
            // A copy, because accepting and processing change m_connections during the round while
            // the indexes must keep matching fds.
            const std::vector<IceConn> connections = m_connections;
            for (IceConn connection : connections)
                fds.push_back({.fd = IceConnectionNumber(connection), .events = POLLIN, .revents = 0});
            // A time-out or an interrupted call starts a new round, which also looks at the stop
            // request at least once a second.
            if (::poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            if (fds[0].revents) {
                char drained[64];
                // Empties the pipe, so several wake-ups in a row lead to one look at the request.
                while (::read(m_wake[0], drained, sizeof drained) > 0) {
                }
                handleRequest();
            }
            for (int i = 0; i < m_listenerCount; ++i) {
                if (fds[static_cast<std::size_t>(1 + i)].revents)
                    accept(m_listeners[i]);
            }
            for (std::size_t i = 0; i < connections.size(); ++i) {
                if (fds[1 + static_cast<std::size_t>(m_listenerCount) + i].revents)
                    process(connections[i]);
            }
        }
    }

    void handleRequest()
    {
        Request request = Request::none;
        {
            std::lock_guard lock(m_mutex);
            // Takes the request out, so it is carried out once. The lock is released before libSM
            // is called, and the test is not held up by writes to clients.
            request = std::exchange(m_request, Request::none);
        }
        if (request == Request::none)
            return;
        // Everyone registered now has to answer; done() strikes them off one by one.
        m_waitingForDone = m_clients;
        m_ending = true;
        m_cancelled = false;
        // This style tells a client whether it may ask to talk to the user, for example about
        // unsaved work, and only then can it cancel.
        const int interaction = request == Request::endWithInteraction ? SmInteractStyleAny : SmInteractStyleNone;
        for (SmsConn client : m_clients)
            SmsSaveYourself(client, SmSaveGlobal, True, interaction, False);
    }

    void accept(IceListenObj listener)
    {
        IceAcceptStatus status{};
        IceConn connection = IceAcceptConnection(listener, &status);
        // The connection is accepted here but not yet set up: the opening messages are handled by
        // IceProcessMessages in later rounds.
        if (connection && status == IceAcceptSuccess)
            m_connections.push_back(connection);
    }

    void process(IceConn connection)
    {
        if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError) {
            // Taken off the list before it is closed, so the next round does not poll a freed
            // connection. Negotiation is switched off because the other side is gone and would not
            // answer.
            std::erase(m_connections, connection);
            IceSetShutdownNegotiation(connection, False);
            IceCloseConnection(connection);
        }
    }

    // A client ends its part of the logout: every client done without a
    // cancellation ends the session.
    void done(SmsConn client)
    {
        std::erase(m_waitingForDone, client);
        // With two clients the first answer leaves one waiting and returns here; the second
        // empties the list and the session ends. Answers outside a logout or after a cancellation
        // also stop here.
        if (!m_ending || m_cancelled || !m_waitingForDone.empty())
            return;
        // Cleared before the clients are told to die, because each one that then closes its
        // connection comes through done() again and must not end the session twice.
        m_ending = false;
        for (SmsConn each : m_clients)
            SmsDie(each);
        changed([&] { m_outcome = Outcome::ended; });
    }

    // Called when a client opens the protocol, before it registers. The mask must name the
    // callbacks that are filled in below, and returning 1 accepts the client.
    static Status newClient(SmsConn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks,
                            char** failure)
    {
        *failure = nullptr;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
        callbacks->register_client = {&Loop::registerClient, data};
        callbacks->interact_request = {&Loop::interactRequest, data};
        callbacks->interact_done = {&Loop::interactDone, data};
        callbacks->save_yourself_request = {&Loop::saveYourselfRequest, data};
        callbacks->save_yourself_phase2_request = {&Loop::phase2Request, data};
        callbacks->save_yourself_done = {&Loop::saveYourselfDone, data};
        callbacks->close_connection = {&Loop::closeConnection, data};
        callbacks->set_properties = {&Loop::setProperties, data};
        callbacks->delete_properties = {&Loop::deleteProperties, data};
        callbacks->get_properties = {&Loop::getProperties, data};
        return 1;
    }

    // libSM is a C library and cannot call member functions, so each callback gets the Loop back
    // from the pointer stored beside it.
    static Loop& of(SmPointer data) { return *static_cast<Loop*>(data); }

    static Status registerClient(SmsConn client, SmPointer data, char* previousId)
    {
        // The callback owns this string. A client that names an earlier session still gets a new
        // id.
        std::free(previousId);
        char* id = SmsGenerateClientID(client);
        SmsRegisterClientReply(client, id);
        std::free(id);
        Loop& loop = of(data);
        // Only the loop thread uses m_clients, so it needs no lock; the count is read by the test
        // and goes through changed().
        loop.m_clients.push_back(client);
        loop.changed([&] { ++loop.m_registered; });
        return 1;
    }

    static void interactRequest(SmsConn client, SmPointer data, int)
    {
        Loop& loop = of(data);
        loop.changed([&] { loop.m_askedToInteract = true; });
        // Permission is given at once, without making clients take turns.
        SmsInteract(client);
    }

    static void interactDone(SmsConn, SmPointer data, Bool cancelShutdown)
    {
        Loop& loop = of(data);
        // A client that finished talking to the user without cancelling still sends its save-done
        // message later, and that one counts. A second cancellation in the same logout changes
        // nothing.
        if (!cancelShutdown || loop.m_cancelled)
            return;
        loop.m_cancelled = true;
        // Ends the logout before the clients are told, so save-done messages still on their way no
        // longer lead to an ending.
        loop.m_ending = false;
        for (SmsConn each : loop.m_clients)
            SmsShutdownCancelled(each);
        loop.changed([&] { loop.m_outcome = Outcome::cancelled; });
    }

    // A client's own wish to save or log out is dropped; logouts come from endSession() alone.
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

    // The second phase is granted straight away, without waiting for the other clients to finish
    // their first.
    static void phase2Request(SmsConn client, SmPointer) { SmsSaveYourselfPhase2(client); }

    // The success flag is ignored: a client that failed to save counts as done as well.
    static void saveYourselfDone(SmsConn client, SmPointer data, Bool) { of(data).done(client); }

    static void closeConnection(SmsConn client, SmPointer data, int count, char** reasons)
    {
        SmFreeReasons(count, reasons);
        Loop& loop = of(data);
        // Removed before done() runs, so SmsDie is not sent to a client that is leaving. Leaving
        // counts as an answer, so a program that quits during the logout does not hold it up.
        // SmsCleanUp comes last because it frees the connection object.
        std::erase(loop.m_clients, client);
        loop.done(client);
        SmsCleanUp(client);
    }

    // The properties and their array belong to the callback. They are freed and not kept, which is
    // why getProperties answers with none.
    static void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
    {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }

    static void deleteProperties(SmsConn, SmPointer, int count, char** names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }

    static void getProperties(SmsConn client, SmPointer) { SmsReturnProperties(client, 0, nullptr); }

    int m_listenerCount = 0;
    IceListenObj* m_listeners = nullptr;
    std::string m_address;
    // -1 marks an end that was never opened, so the destructor leaves it alone.
    int m_wake[2] = {-1, -1};
    // From here to m_cancelled the values belong to the loop thread and have no lock; m_request is
    // shared with the test and needs the mutex.
    std::vector<IceConn> m_connections;
    std::vector<SmsConn> m_clients;
    std::vector<SmsConn> m_waitingForDone;
    bool m_ending = false; // a logout is under way
    bool m_cancelled = false;
    Request m_request = Request::none;
    std::jthread m_thread;
};

std::expected<std::unique_ptr<SessionManager>, std::string> SessionManager::start()
{
    // On the heap, so that the pointer given to libSM stays valid when ownership moves into the
    // SessionManager.
    auto loop = std::make_unique<Loop>();
    if (auto listening = loop->listen(); !listening)
        return std::unexpected(listening.error());
    return std::unique_ptr<SessionManager>(new SessionManager(std::move(loop)));
}

SessionManager::SessionManager(std::unique_ptr<Loop> loop) : m_loop(std::move(loop)) {}

SessionManager::~SessionManager() = default;

const std::string& SessionManager::address() const
{
    return m_loop->address();
}

bool SessionManager::waitForClient(std::chrono::milliseconds timeout)
{
    // Returns at once if a client registered before the call.
    return m_loop->waitFor(timeout, [&] { return m_loop->m_registered > 0; });
}

void SessionManager::endSession(bool allowInteraction)
{
    m_loop->endSession(allowInteraction);
}

SessionManager::Outcome SessionManager::waitForOutcome(std::chrono::milliseconds timeout)
{
    // The result is not needed: after a time-out the outcome is still pending, and that is what
    // the caller gets. The wait has released the mutex, so it is locked again for the read.
    m_loop->waitFor(timeout, [&] { return m_loop->m_outcome != Outcome::pending; });
    std::lock_guard lock(m_loop->m_mutex);
    return m_loop->m_outcome;
}

// Tells of the latest logout only, since endSession() clears the flag.
bool SessionManager::clientAskedToInteract()
{
    std::lock_guard lock(m_loop->m_mutex);
    return m_loop->m_askedToInteract;
}

} // namespace wendrel::test
