// Views of data files, and what keeps a page that cannot be read from ending the process. A
// file opened with deny-write sharing and mapped cannot be cut short, but a page can still
// fail to come in (a network volume gone, a disk error): EXCEPTION_IN_PAGE_ERROR. A
// vectored handler finds the view the address lies in, marks it damaged and puts zeros where
// the view was, so the copy runs to its end and its caller answers false. Every other
// exception goes on to the handlers that were there before.
#include "platform/windows/view_map.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>

#include "platform/view_slots.h"

namespace TextureCache::platform {
namespace {

enum class Backing : int { File, Replacing, Zeros, Lost };

// Read by the handler without a lock: a view is listed before its first copy and unlisted
// only once no copy can run (the pool closes a stream only without users).
struct ViewSlot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};  // 0 while unlisted
  std::atomic<std::uintptr_t> end{0};
  std::atomic<MappedView::Condition> condition{MappedView::Condition::Intact};
  std::atomic<Backing> backing{Backing::File};
};
ViewSlot viewSlots[kViewSlots];

std::atomic<HandlerState> handlerState{HandlerState::Absent};
void* handlerHandle = nullptr;

ViewSlot* slotHolding(std::uintptr_t address) {
  for (ViewSlot& slot : viewSlots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < slot.end.load(std::memory_order_acquire)) {
      return &slot;
    }
  }
  return nullptr;
}

// The whole view's range becomes committed zeros, once; a copy on another thread that meets
// the range while it is swapped waits for the zeros.
bool replaceByZeros(ViewSlot& slot) {
  Backing expected = Backing::File;
  if (slot.backing.compare_exchange_strong(expected, Backing::Replacing)) {
    auto* begin = reinterpret_cast<void*>(slot.begin.load(std::memory_order_relaxed));
    const std::size_t length =
        slot.end.load(std::memory_order_relaxed) - slot.begin.load(std::memory_order_relaxed);
    UnmapViewOfFile(begin);
    void* zeros = VirtualAlloc(begin, length, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    slot.backing.store(zeros == begin ? Backing::Zeros : Backing::Lost, std::memory_order_release);
  }
  Backing now = slot.backing.load(std::memory_order_acquire);
  while (now == Backing::Replacing) {
    std::this_thread::yield();
    now = slot.backing.load(std::memory_order_acquire);
  }
  return now == Backing::Zeros;
}

LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const bool pageError = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  if ((!pageError && record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ViewSlot* slot = slotHolding(static_cast<std::uintptr_t>(record.ExceptionInformation[1]));
  if (slot == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  // An access violation in a view is ours only while the view is being swapped for zeros.
  if (!pageError && slot->backing.load(std::memory_order_acquire) == Backing::File) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Damaged before the zeros appear: a copy that reads them also finds the mark.
  slot->condition.store(MappedView::Condition::Damaged, std::memory_order_seq_cst);
  return replaceByZeros(*slot) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

bool installHandler() {
  return installOnce(handlerState, [] {
    handlerHandle = AddVectoredExceptionHandler(1, onException);
    return handlerHandle != nullptr;
  });
}

}  // namespace

bool mapsFiles() { return sizeof(void*) == 8; }

std::unique_ptr<MappedView> mapHandle(void* file, std::uint64_t length) {
  if constexpr (sizeof(void*) < 8) {
    return nullptr;
  } else {
    if (length == 0 || file == INVALID_HANDLE_VALUE || !installHandler()) return nullptr;
    std::uint32_t index = 0;
    ViewSlot* slot = takeSlot(viewSlots, index);
    if (slot == nullptr) return nullptr;
    // The section lives on with the view; its own handle is not needed past the map.
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* bytes = section != nullptr
                      ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length))
                      : nullptr;
    if (section != nullptr) CloseHandle(section);
    if (bytes == nullptr) {
      slot->taken.store(false, std::memory_order_release);
      return nullptr;
    }
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    slot->condition.store(MappedView::Condition::Intact, std::memory_order_relaxed);
    slot->backing.store(Backing::File, std::memory_order_relaxed);
    slot->end.store(reinterpret_cast<std::uintptr_t>(begin) + length, std::memory_order_relaxed);
    slot->begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
    auto* view = new (std::nothrow) MappedView(begin, length, index, slot->condition);
    if (view == nullptr) {
      slot->begin.store(0, std::memory_order_release);
      UnmapViewOfFile(bytes);
      slot->taken.store(false, std::memory_order_release);
    }
    return std::unique_ptr<MappedView>(view);
  }
}

MappedView::~MappedView() {
  ViewSlot& slot = viewSlots[faultSlot];
  slot.begin.store(0, std::memory_order_release);
  void* begin = const_cast<std::uint8_t*>(base);
  switch (slot.backing.load(std::memory_order_acquire)) {
    case Backing::File:
      UnmapViewOfFile(begin);
      break;
    case Backing::Zeros:
      VirtualFree(begin, 0, MEM_RELEASE);
      break;
    default:
      break;
  }
  slot.taken.store(false, std::memory_order_release);
}

void removeViewFaultHandler() {
  if (handlerState.load(std::memory_order_acquire) != HandlerState::Installed) return;
  RemoveVectoredExceptionHandler(handlerHandle);
  handlerHandle = nullptr;
  handlerState.store(HandlerState::Absent, std::memory_order_release);
}

}  // namespace TextureCache::platform
