/*
 * Drives one ScreenCast session of the desktop portal over the user's session bus with sd-bus.
 * start first learns the portal's unique owner name and properties, then sends CreateSession,
 * SelectSources and Start. Each of these is a portal request whose answer arrives later as a
 * Response signal on a request path worked out in advance. Impl holds the shared state: the bus,
 * the owner name that signal handlers check, the session handle, the closed flag and a counter
 * that keeps request tokens apart. Every wait runs through waitUntil, which pumps the bus and
 * polls it together with the owner's wake descriptor, so a stop request surfaces as
 * PortalInterrupted. After start, openPipeWireRemote hands over the PipeWire descriptor and
 * processAndCheckClosed lets the owner watch for the session's end.
 */
#include "platform/wayland/portal.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

namespace rimglow::platform::wayland {

namespace {

// Every method call goes to kPortal at kPortalPath; Response and Closed signals are matched on the
// Request and Session interfaces.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// Values of the ScreenCast interface: kSourceMonitor is both tested against AvailableSourceTypes
// and sent as "types", kCursorHidden is tested against AvailableCursorModes before being sent as
// "cursor_mode".
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// A method call answers at once (the user's choice comes later, as a signal); one that does
// not within this time finds a portal that hangs.
constexpr auto kCallTimeout = std::chrono::seconds(25);

// Prefix for every NoPortal error; callers append the concrete cause after a colon.
const char* kNoPortalText =
    "Kein Desktop-Portal für die Bildschirmaufnahme erreichbar (xdg-desktop-portal mit einem "
    "Backend für diesen Desktop wird gebraucht)";

// Deleters that let unique_ptr release the bus, messages and slots on every exit, including throws
// from check(). BusUnref flushes queued outgoing messages before closing, which closeSession
// depends on.
struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Owns an sd_bus_error filled by sd_bus_error_copy in call's reply handler; the destructor frees
// the copied name and message, so a copy of the object would free them twice.
class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    // Prefers the readable message, falls back to the error name, and gives an empty string for an
    // unset error.
    std::string text() const {
        return error_.message != nullptr ? error_.message
                                         : (error_.name != nullptr ? error_.name : "");
    }
    // Replies meaning that nothing at the portal's name, path or interface can serve the call;
    // call maps these to NoPortal instead of Failed.
    bool isNoService() const {
        return sd_bus_error_has_names(&error_, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                      SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                      SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_METHOD,
                                      SD_BUS_ERROR_UNKNOWN_PROPERTY, SD_BUS_ERROR_INVALID_ARGS);
    }

  private:
    sd_bus_error error_{};  // the same as SD_BUS_ERROR_NULL
};

// Every reply that cannot be parsed ends here as a Failed PortalError naming the part that could
// not be read.
[[noreturn]] void malformed(const char* what) {
    throw PortalError(PortalFailure::Failed,
                      std::string("Unerwartete Antwort des Desktop-Portals (") + what + ")");
}

// sd-bus returns a negative errno on failure; any such result is reported as a malformed reply,
// also while building outgoing messages.
void check(int result, const char* what) {
    if (result < 0) {
        malformed(what);
    }
}

// Walks an a{sv}: `take` reads the value of the keys it wants and returns true; every other
// value is skipped.
void readVardict(sd_bus_message* m, const std::function<bool(const std::string&)>& take) {
    // Callers must leave the read position at an a{sv}; when `take` returns true it must have read
    // the whole variant, or exiting the entry fails.
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "a{sv}");
    int r = 0;
    // Entering returns 0 at the array's end and a negative value on error, which the check after
    // the loop turns into malformed().
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        check(sd_bus_message_read(m, "s", &key), "Schlüssel");
        if (!take(key)) {
            check(sd_bus_message_skip(m, "v"), "Wert");
        }
        check(sd_bus_message_exit_container(m), "Eintrag");
    }
    check(r, "Eintrag");
    check(sd_bus_message_exit_container(m), "a{sv}");
}

// True when the variant at the read position holds exactly `signature`.
bool variantHolds(sd_bus_message* m, const char* signature) {
    char type = 0;
    const char* contents = nullptr;
    // peek_type at a variant gives 'v' and the contained signature, e.g. "(ii)" for a size entry,
    // so a read with the wrong type is never attempted.
    return sd_bus_message_peek_type(m, &type, &contents) > 0 && type == 'v' &&
           contents != nullptr && std::strcmp(contents, signature) == 0;
}

}  // namespace

// State of one portal session: bus, senderToken and portalOwner are set once, sessionHandle after
// CreateSession, and closed by the Closed signal handler.
struct ScreenCastPortal::Impl {
    // The owner's descriptor; once readable, an interruptible wait throws PortalInterrupted.
    int wake;
    std::unique_ptr<sd_bus, BusUnref> bus;
    std::string portalOwner;  // the portal's unique name: only its signals count
    std::string senderToken;  // our unique name as request paths spell it
    std::string sessionHandle;
    Slot closedSlot;
    // Set during sd_bus_process by the Closed handler; read by processAndCheckClosed and
    // closeSession.
    bool closed = false;
    // Zero until findPortal reads it; version 2 enables cursor_mode and version 4 persist_mode and
    // restore_token.
    std::uint32_t version = 0;
    std::uint32_t cursorModes = 0;
    // Counted into each handle_token so every request of this process gets its own object path.
    unsigned requests = 0;

    explicit Impl(int w) : wake(w) {
        sd_bus* raw = nullptr;
        // A negative result is an errno, hence strerror(-r).
        if (const int r = sd_bus_open_user(&raw); r < 0) {
            throw PortalError(PortalFailure::NoPortal, std::string(kNoPortalText) +
                                                           ": keine Sitzungs-D-Bus-Verbindung (" +
                                                           std::strerror(-r) + ")");
        }
        bus.reset(raw);
        const char* unique = nullptr;
        check(sd_bus_get_unique_name(bus.get(), &unique), "eigener Name");
        // Request paths contain the unique name without its colon and with dots replaced, so
        // request() can predict the path the portal returns.
        senderToken = unique + 1;  // ":1.42" becomes "1_42"
        for (char& c : senderToken) {
            if (c == '.') {
                c = '_';
            }
        }
    }

    // Waits until `done` holds, handling bus messages; throws PortalInterrupted when woken
    // (unless `wakeable` is false) and PortalError when the deadline passes first.
    void waitUntil(const std::function<bool()>& done,
                   std::optional<std::chrono::steady_clock::time_point> deadline,
                   bool wakeable = true) {
        for (;;) {
            int r = 0;
            // sd_bus_process handles one message per call and returns positive while more may
            // wait, so the queue is drained (running callbacks that set the flag `done` reads)
            // before checking it.
            while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
            }
            // A negative result means the connection itself broke, so waiting longer is pointless.
            if (r < 0) {
                throw PortalError(PortalFailure::NoPortal,
                                  std::string(kNoPortalText) + ": D-Bus-Verbindung verloren");
            }
            if (done()) {
                return;
            }
            // -1 makes poll wait without limit; with a deadline, e.g. 1500 ms left, poll waits
            // 1500 ms.
            int timeout = -1;
            if (deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    throw PortalError(PortalFailure::Failed, "Das Desktop-Portal antwortet nicht");
                }
                timeout = static_cast<int>(left.count());
            }
            std::uint64_t busTimeout = 0;
            // sd_bus_get_timeout gives an absolute monotonic time in microseconds for the earliest
            // pending call timeout, or UINT64_MAX for none. One millisecond is added so poll does
            // not wake just early: 2500 µs ahead gives 2500/1000+1 = 3 ms.
            if (sd_bus_get_timeout(bus.get(), &busTimeout) >= 0 && busTimeout != UINT64_MAX) {
                const auto now = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
                const int busMs =
                    busTimeout > now ? static_cast<int>((busTimeout - now) / 1000 + 1) : 0;
                timeout = timeout < 0 ? busMs : std::min(timeout, busMs);
            }
            // With a descriptor of -1 poll ignores the second entry, so a non-wakeable wait ends
            // only through the bus.
            pollfd fds[2] = {
                {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                {wakeable ? wake : -1, POLLIN, 0}};
            // EINTR simply starts another round of the loop.
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
                throw PortalError(PortalFailure::Failed,
                                  "Warten auf das Desktop-Portal fehlgeschlagen");
            }
            // A readable, hung-up or failed wake descriptor all count as a stop request.
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                throw PortalInterrupted{};
            }
        }
    }

    // Calls a method and waits for its reply (interruptible). Throws PortalError: NoPortal
    // when there is no portal to answer, Failed for any other error reply.
    Message call(sd_bus_message* m) {
        struct Pending {
            bool done = false;
            Message reply;
            BusError error;
        } pending;
        // A lambda without captures converts to the sd-bus handler type; an error reply is copied
        // because the message itself is not kept.
        const auto onReply = [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
            auto& p = *static_cast<Pending*>(data);
            p.done = true;
            if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
                sd_bus_error_copy(p.error.get(), e);
            } else {
                p.reply.reset(sd_bus_message_ref(reply));
            }
            return 0;
        };
        sd_bus_slot* raw = nullptr;
        // The call carries its own timeout; when it passes, sd-bus delivers an error reply to
        // onReply, so the wait below needs no deadline.
        if (sd_bus_call_async(
                bus.get(), &raw, m, onReply, &pending,
                std::chrono::duration_cast<std::chrono::microseconds>(kCallTimeout).count()) < 0) {
            throw PortalError(PortalFailure::NoPortal,
                              std::string(kNoPortalText) + ": D-Bus-Aufruf nicht möglich");
        }
        // Declared after pending, so the slot is destroyed first and the handler can never run on
        // a finished frame, even when waitUntil throws.
        const Slot slot(raw);
        waitUntil([&] { return pending.done; }, std::nullopt);
        // Without a reply the handler stored an error, which decides between NoPortal and Failed.
        if (!pending.reply) {
            if (pending.error.isNoService()) {
                throw PortalError(PortalFailure::NoPortal,
                                  std::string(kNoPortalText) + ": " + pending.error.text());
            }
            throw PortalError(PortalFailure::Failed,
                              "Das Desktop-Portal meldet einen Fehler: " + pending.error.text());
        }
        return std::move(pending.reply);
    }

    // Addresses the portal's well-known name; the caller appends arguments before call().
    Message newCall(const char* path, const char* interface, const char* member) {
        sd_bus_message* m = nullptr;
        check(sd_bus_message_new_method_call(bus.get(), &m, kPortal, path, interface, member),
              "Aufruf");
        return Message(m);
    }

    // Properties.Get returns a variant; only a u inside it is accepted, anything else is reported
    // as malformed.
    std::uint32_t property(const char* name) {
        Message m = newCall(kPortalPath, "org.freedesktop.DBus.Properties", "Get");
        check(sd_bus_message_append(m.get(), "ss", kScreenCast, name), "Get");
        Message reply = call(m.get());
        std::uint32_t value = 0;
        if (!variantHolds(reply.get(), "u") ||
            sd_bus_message_read(reply.get(), "v", "u", &value) < 0) {
            malformed(name);
        }
        return value;
    }

    // The unique owner name is what Response and Closed senders are compared with, so signals from
    // any other connection on the same path are ignored.
    void findPortal() {
        Message m(nullptr);
        sd_bus_message* raw = nullptr;
        check(sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetNameOwner"),
              "GetNameOwner");
        m.reset(raw);
        check(sd_bus_message_append(m.get(), "s", kPortal), "GetNameOwner");
        Message reply = call(m.get());
        const char* owner = nullptr;
        check(sd_bus_message_read(reply.get(), "s", &owner), "GetNameOwner");
        portalOwner = owner;
        // Read before AvailableCursorModes, which only exists from version 2 on.
        version = property("version");
        if ((property("AvailableSourceTypes") & kSourceMonitor) == 0) {
            throw PortalError(PortalFailure::NoPortal,
                              "Das Desktop-Portal bietet keine Aufnahme ganzer Bildschirme an");
        }
        if (version >= 2) {
            cursorModes = property("AvailableCursorModes");
        }
    }

    // A portal request: `build` appends the arguments, the options last with handle_token
    // (given); the answer comes as the Request's Response signal. Returns its results,
    // positioned at the a{sv}. Throws PortalError for a refusal or a failure.
    Message request(const char* member,
                    const std::function<void(sd_bus_message*, const std::string&)>& build) {
        // E.g. pid 4711 on its second request gives token "rimglow4711_2" and a path ending in
        // "/request/1_42/rimglow4711_2".
        const std::string token =
            "rimglow" + std::to_string(getpid()) + "_" + std::to_string(++requests);
        const std::string path = std::string(kPortalPath) + "/request/" + senderToken + "/" + token;
        struct Pending {
            const std::string* owner;
            bool done = false;
            // Starts as a non-zero code, so a Response whose code cannot be read ends as Failed
            // below.
            std::uint32_t response = 2;
            Message results;
        } pending{&portalOwner, false, 2, {}};
        const auto onResponse = [](sd_bus_message* m, void* data, sd_bus_error*) -> int {
            auto& p = *static_cast<Pending*>(data);
            const char* sender = sd_bus_message_get_sender(m);
            // Once done, a second Response is ignored.
            if (sender == nullptr || *p.owner != sender || p.done) {
                return 0;  // not the portal speaking
            }
            if (sd_bus_message_read(m, "u", &p.response) < 0) {
                p.response = 2;
            }
            // Kept with its read position after the response code, at the results a{sv} that
            // callers read.
            p.results.reset(sd_bus_message_ref(m));
            p.done = true;
            return 0;
        };
        // Subscribed before the call, so that a quick answer is not missed.
        sd_bus_slot* raw = nullptr;
        check(sd_bus_match_signal(bus.get(), &raw, nullptr, path.c_str(), kRequest, "Response",
                                  onResponse, &pending),
              "Response");
        // The match stays in place until request returns, covering both waits below.
        const Slot match(raw);
        Message m = newCall(kPortalPath, kScreenCast, member);
        build(m.get(), token);
        Message handle = call(m.get());
        const char* returned = nullptr;
        check(sd_bus_message_read(handle.get(), "o", &returned), member);
        // The subscription was made on the predicted path; a different handle would mean the
        // answer never arrives there.
        if (path != returned) {
            malformed("Anfragepfad");  // portals older than 0.9 are not supported
        }
        try {
            // No time limit: a picker may stay open as long as the user likes.
            waitUntil([&] { return pending.done; }, std::nullopt);
        } catch (const PortalInterrupted&) {
            // The desktop's dialog may be open: withdrawing the request or closing the session
            // under it crashes xdg-desktop-portal-gnome 43 (every later request then fails
            // until it is restarted) and leaves xdg-desktop-portal-kde 5.27's dialog on the
            // screen. So the user's answer is awaited first; the session closes after it.
            waitUntil([&] { return pending.done; }, std::nullopt, false);
            throw;
        }
        // Code 1 becomes Refused, any other non-zero code Failed, 0 success.
        if (pending.response == 1) {
            throw PortalError(PortalFailure::Refused,
                              "Die Freigabe des Bildschirms wurde abgelehnt oder abgebrochen; "
                              "Rimglow fragt beim nächsten Start erneut");
        }
        if (pending.response != 0) {
            throw PortalError(PortalFailure::Failed,
                              std::string("Das Desktop-Portal konnte die Bildschirmfreigabe nicht "
                                          "einrichten (") +
                                  member + ")");
        }
        return std::move(pending.results);
    }

    void openSession() {
        // The same token serves as request token and session token.
        Message results = request("CreateSession", [](sd_bus_message* m, const std::string& token) {
            check(sd_bus_message_append(m, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                        "session_handle_token", "s", token.c_str()),
                  "CreateSession");
        });
        // Only a session_handle holding a string is taken; every other key is skipped.
        readVardict(results.get(), [&](const std::string& key) {
            const char* handle = nullptr;
            if (key != "session_handle" || !variantHolds(results.get(), "s") ||
                sd_bus_message_read(results.get(), "v", "s", &handle) < 0) {
                return false;
            }
            sessionHandle = handle;
            return true;
        });
        if (sessionHandle.empty()) {
            malformed("session_handle");
        }
        // Registered with `this`; closedSlot belongs to Impl, so the match is removed before the
        // object it points to.
        const auto onClosed = [](sd_bus_message* m, void* data, sd_bus_error*) -> int {
            auto& self = *static_cast<Impl*>(data);
            const char* sender = sd_bus_message_get_sender(m);
            if (sender != nullptr && self.portalOwner == sender) {
                self.closed = true;
            }
            return 0;
        };
        sd_bus_slot* raw = nullptr;
        check(sd_bus_match_signal(bus.get(), &raw, nullptr, sessionHandle.c_str(), kSession,
                                  "Closed", onClosed, this),
              "Closed");
        closedSlot.reset(raw);
    }

    // The options dictionary is built entry by entry so entries can depend on the portal's
    // version.
    void selectSources(const std::string& restoreToken) {
        request("SelectSources", [&](sd_bus_message* m, const std::string& token) {
            check(sd_bus_message_append(m, "o", sessionHandle.c_str()), "SelectSources");
            check(sd_bus_message_open_container(m, 'a', "{sv}"), "SelectSources");
            check(sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str()), "o");
            check(sd_bus_message_append(m, "{sv}", "types", "u", kSourceMonitor), "o");
            // Only one monitor is asked for, which startCast relies on.
            check(sd_bus_message_append(m, "{sv}", "multiple", "b", 0), "o");
            if (version >= 2 && (cursorModes & kCursorHidden) != 0) {
                // The pointer is no part of the picture the lamps should show.
                check(sd_bus_message_append(m, "{sv}", "cursor_mode", "u", kCursorHidden), "o");
            }
            if (version >= 4) {
                check(sd_bus_message_append(m, "{sv}", "persist_mode", "u", kPersistUntilRevoked),
                      "o");
                if (!restoreToken.empty()) {
                    check(sd_bus_message_append(m, "{sv}", "restore_token", "s",
                                                restoreToken.c_str()),
                          "o");
                }
            }
            check(sd_bus_message_close_container(m), "SelectSources");
        });
    }

    ScreenCastStream startCast() {
        Message results = request("Start", [&](sd_bus_message* m, const std::string& token) {
            // An empty parent window string, then the options with the token.
            check(sd_bus_message_append(m, "os", sessionHandle.c_str(), ""), "Start");
            check(sd_bus_message_append(m, "a{sv}", 1, "handle_token", "s", token.c_str()),
                  "Start");
        });
        ScreenCastStream stream;
        bool haveStream = false;
        sd_bus_message* r = results.get();
        // Takes restore_token when it holds a string and streams when it holds a(ua{sv}); other
        // keys and types are skipped.
        readVardict(r, [&](const std::string& key) {
            if (key == "restore_token" && variantHolds(r, "s")) {
                const char* value = nullptr;
                check(sd_bus_message_read(r, "v", "s", &value), "restore_token");
                stream.restoreToken = value;
                return true;
            }
            if (key != "streams" || !variantHolds(r, "a(ua{sv})")) {
                return false;
            }
            check(sd_bus_message_enter_container(r, 'v', "a(ua{sv})"), "streams");
            check(sd_bus_message_enter_container(r, 'a', "(ua{sv})"), "streams");
            // Each entry is a node number followed by its properties, of which only size is read;
            // width and height stay 0 without it.
            while (sd_bus_message_enter_container(r, 'r', "ua{sv}") > 0) {
                std::uint32_t node = 0;
                check(sd_bus_message_read(r, "u", &node), "streams");
                std::int32_t width = 0;
                std::int32_t height = 0;
                readVardict(r, [&](const std::string& name) {
                    if (name != "size" || !variantHolds(r, "(ii)")) {
                        return false;
                    }
                    check(sd_bus_message_read(r, "v", "(ii)", &width, &height), "size");
                    return true;
                });
                if (!haveStream) {  // one monitor was asked for; the first is it
                    haveStream = true;
                    stream.node = node;
                    stream.width = width;
                    stream.height = height;
                }
                check(sd_bus_message_exit_container(r), "streams");
            }
            // Leaves the array, then the variant, so readVardict can exit the dictionary entry.
            check(sd_bus_message_exit_container(r), "streams");
            check(sd_bus_message_exit_container(r), "streams");
            return true;
        });
        if (!haveStream) {
            throw PortalError(PortalFailure::Failed,
                              "Das Desktop-Portal hat keinen Bildschirm freigegeben");
        }
        return stream;
    }

    // Nothing to close before a session exists, after the portal closed it, or without a bus.
    void closeSession() {
        if (sessionHandle.empty() || closed || !bus) {
            return;
        }
        sd_bus_message* created = nullptr;
        if (sd_bus_message_new_method_call(bus.get(), &created, kPortal, sessionHandle.c_str(),
                                           kSession, "Close") >= 0) {
            const Message m(created);
            // No answer is awaited: the message is flushed when the bus is closed.
            sd_bus_message_set_expect_reply(m.get(), 0);
            sd_bus_send(bus.get(), m.get(), nullptr);
        }
    }
};

// Throws NoPortal from Impl when the session bus cannot be opened.
ScreenCastPortal::ScreenCastPortal(int wake) : impl_(std::make_unique<Impl>(wake)) {}

ScreenCastPortal::~ScreenCastPortal() {
    // Runs before impl_ is destroyed, so BusUnref's flush sends the Close queued here.
    impl_->closeSession();
}

ScreenCastStream ScreenCastPortal::start(const std::string& restoreToken) {
    // The order is needed: findPortal sets portalOwner and version, openSession sets the
    // sessionHandle that the next two steps send.
    impl_->findPortal();
    impl_->openSession();
    impl_->selectSources(restoreToken);
    return impl_->startCast();
}

// Needs the sessionHandle of a finished start; a plain method call, not a Request with a signal.
UniqueFd ScreenCastPortal::openPipeWireRemote() {
    Message m = impl_->newCall(kPortalPath, kScreenCast, "OpenPipeWireRemote");
    check(sd_bus_message_append(m.get(), "oa{sv}", impl_->sessionHandle.c_str(), 0),
          "OpenPipeWireRemote");
    Message reply = impl_->call(m.get());
    int fd = -1;
    check(sd_bus_message_read(reply.get(), "h", &fd), "OpenPipeWireRemote");
    // The message owns its descriptor; ours lives on after it.
    UniqueFd own(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!own) {
        throw PortalError(PortalFailure::Failed,
                          std::string("PipeWire-Zugang nicht übernommen: ") + std::strerror(errno));
    }
    return own;
}

// Descriptor and events for the owner's own poll, as used between processAndCheckClosed calls.
int ScreenCastPortal::busFd() const {
    return sd_bus_get_fd(impl_->bus.get());
}

short ScreenCastPortal::busEvents() const {
    return static_cast<short>(sd_bus_get_events(impl_->bus.get()));
}

bool ScreenCastPortal::processAndCheckClosed() {
    int r = 0;
    // Drains every queued message so the Closed handler runs before the flag is read.
    while ((r = sd_bus_process(impl_->bus.get(), nullptr)) > 0) {
    }
    // A broken connection also counts as closed.
    return impl_->closed || r < 0;
}

}  // namespace rimglow::platform::wayland
