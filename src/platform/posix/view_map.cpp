// Views of data files, and what keeps a file changed underneath from showing through them.
// The cache's lock binds only processes that take it; a stranger can open a mapped file for
// writing and cut it short. Two things stand guard over every view:
// - A read lease on the descriptor: before another process's open for writing or truncate
//   goes on, the kernel signals us and waits. The handler retires the view and lets the
//   lease go; from then on reads of that stream go to the file itself, as before the view
//   existed, and a copy that overlapped the moment finds the view retired afterwards. Without
//   it, a cut inside a page would leave zeros readable after the new end, with no fault.
// - SIGBUS: a copy still running while the file is cut touches a page past the new end. The
//   handler marks the view damaged and maps a page of zeros over the faulting one, so the
//   copy runs to its end and its caller answers false.
// Signals that are not about a view go on to the handlers that were there before.
#include "platform/posix/view_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/view_slots.h"

// ThreadSanitizer holds signals back until the receiving thread reaches a call it intercepts,
// so a lease break would wait for the kernel's time-out (45 s by default) while threads copy
// from views: such builds read by positioned reads alone.
#if defined(__SANITIZE_THREAD__)
#define ZIB_SIGNALS_HELD_BACK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZIB_SIGNALS_HELD_BACK 1
#endif
#endif

namespace TextureCache::platform {
namespace {

using Condition = MappedView::Condition;

// Read by the handlers without a lock: a view is listed before its first copy and unlisted
// only once no copy can run (the pool closes a stream only without users).
struct ViewSlot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};  // 0 while unlisted
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> descriptor{-1};  // -1 while no lease is held
  std::atomic<Condition> condition{Condition::Intact};
};
ViewSlot viewSlots[kViewSlots];

// Worsens a condition, never betters it.
void worsen(ViewSlot& slot, Condition to) {
  Condition now = slot.condition.load(std::memory_order_relaxed);
  while (static_cast<std::uint32_t>(now) < static_cast<std::uint32_t>(to) &&
         !slot.condition.compare_exchange_weak(now, to, std::memory_order_seq_cst)) {
  }
}

// Lease breaks come on a real-time signal of their own, with the descriptor in the signal's
// information; SIGIO stays the host's.
int leaseSignal() { return SIGRTMIN + 6; }

std::atomic<HandlerState> handlerState{HandlerState::Absent};
struct sigaction previousBusAction {};
struct sigaction previousLeaseAction {};
std::uintptr_t pageSize = 4096;

// Not about a view: whoever handled the signal before us gets it, unchanged.
void passOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  const auto handler = previous.sa_handler;
  if (handler == SIG_IGN && (signal != SIGBUS || info->si_code <= 0)) return;
  if (handler == SIG_DFL || handler == SIG_IGN) {
    // The default action, as without us: raised again, it takes effect on return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  handler(signal);
}

// What the interrupted code was doing must find errno as it left it.
class KeptErrno {
 public:
  KeptErrno() : saved(errno) {}
  ~KeptErrno() { errno = saved; }
  KeptErrno(const KeptErrno&) = delete;
  KeptErrno& operator=(const KeptErrno&) = delete;

 private:
  const int saved;
};

void onBusError(int signal, siginfo_t* info, void* context) {
  const KeptErrno kept;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0) {  // a fault of this process, not a signal sent to it
    for (ViewSlot& slot : viewSlots) {
      const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
      if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) {
        continue;
      }
      // Damaged before the zeros appear: a copy that reads them also finds the mark.
      worsen(slot, Condition::Damaged);
      void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
      if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
          MAP_FAILED) {
        return;  // the faulting access runs again and reads zeros
      }
      break;
    }
  }
  passOn(previousBusAction, signal, info, context);
}

void onLeaseBreak(int signal, siginfo_t* info, void* context) {
  const KeptErrno kept;
  if (info->si_code == POLL_MSG) {
    for (ViewSlot& slot : viewSlots) {
      if (slot.descriptor.load(std::memory_order_acquire) != info->si_fd) continue;
      // Retired before the writer may go on.
      worsen(slot, Condition::Retired);
      ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
      return;
    }
  }
  // A break that comes after its view was unlisted needs nothing: the lease went with it.
  if (info->si_code == POLL_MSG && (previousLeaseAction.sa_flags & SA_SIGINFO) == 0 &&
      (previousLeaseAction.sa_handler == SIG_DFL || previousLeaseAction.sa_handler == SIG_IGN)) {
    return;
  }
  passOn(previousLeaseAction, signal, info, context);
}

bool install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction& previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  // Restarted: a thread of ours waiting in its own open for writing, which broke the
  // lease, goes on once the handler let it go.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return ::sigaction(signal, &action, &previous) == 0;
}

bool installHandlers() {
  return installOnce(handlerState, [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (!install(SIGBUS, onBusError, previousBusAction)) return false;
    if (!install(leaseSignal(), onLeaseBreak, previousLeaseAction)) {
      ::sigaction(SIGBUS, &previousBusAction, nullptr);
      return false;
    }
    return true;
  });
}

bool handlerIsOurs(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
         current.sa_sigaction == handler;
}

// A read lease, granted only while no one has the file open for writing; then the file
// must still be as long as the open found it, or a writer came in between.
bool leaseUnchanged(int descriptor, std::uint64_t length) {
  if (::fcntl(descriptor, F_SETSIG, leaseSignal()) != 0 ||
      ::fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0) {
    return false;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == length) {
    return true;
  }
  ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
  return false;
}

}  // namespace

bool mapsFiles() {
#if defined(ZIB_SIGNALS_HELD_BACK)
  return false;
#else
  return sizeof(void*) == 8;
#endif
}

std::unique_ptr<MappedView> mapDescriptor(int descriptor, std::uint64_t length) {
  if constexpr (sizeof(void*) < 8) {
    return nullptr;
  } else {
    if (!mapsFiles()) return nullptr;
    if (length == 0 || !installHandlers()) return nullptr;
    std::uint32_t index = 0;
    ViewSlot* slot = takeSlot(viewSlots, index);
    if (slot == nullptr) return nullptr;
    void* bytes = MAP_FAILED;
    // Listed before the lease exists, so that its break finds the view.
    slot->condition.store(Condition::Intact, std::memory_order_relaxed);
    slot->descriptor.store(descriptor, std::memory_order_release);
    if (leaseUnchanged(descriptor, length)) {
      bytes = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    }
    auto* view = bytes == MAP_FAILED ? nullptr
                                     : new (std::nothrow)
                                           MappedView(static_cast<const std::uint8_t*>(bytes),
                                                      length, index, slot->condition);
    if (view == nullptr) {
      ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
      slot->descriptor.store(-1, std::memory_order_release);
      if (bytes != MAP_FAILED) ::munmap(bytes, length);
      slot->taken.store(false, std::memory_order_release);
      return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    slot->end.store(begin + length, std::memory_order_release);
    slot->begin.store(begin, std::memory_order_release);
    return std::unique_ptr<MappedView>(view);
  }
}

MappedView::~MappedView() {
  ViewSlot& slot = viewSlots[faultSlot];
  slot.begin.store(0, std::memory_order_release);
  // Let go before unlisting: a break that comes later finds no lease to wait for.
  ::fcntl(slot.descriptor.load(std::memory_order_relaxed), F_SETLEASE, F_UNLCK);
  slot.descriptor.store(-1, std::memory_order_release);
  ::munmap(const_cast<std::uint8_t*>(base), byteCount);
  slot.taken.store(false, std::memory_order_release);
}

void removeViewFaultHandler() {
  if (handlerState.load(std::memory_order_acquire) != HandlerState::Installed) return;
  // Only while they are still ours: a handler a host installed after us stays.
  if (handlerIsOurs(SIGBUS, onBusError)) ::sigaction(SIGBUS, &previousBusAction, nullptr);
  if (handlerIsOurs(leaseSignal(), onLeaseBreak)) {
    ::sigaction(leaseSignal(), &previousLeaseAction, nullptr);
  }
  handlerState.store(HandlerState::Absent, std::memory_order_release);
}

}  // namespace TextureCache::platform
