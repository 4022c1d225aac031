// SPDX-License-Identifier: MIT
// The C++ run-time entry points that the statically linked engine takes from
// here instead of from libstdc++: the allocation functions, and the helpers
// that the standard containers call to report an impossible size or index.
//
// The engine is built without exceptions, so in it those helpers can only end
// the process; libstdc++'s own versions throw, and throwing drags in the whole
// exception machinery: the unwinder, a 72 KiB emergency pool allocated by a
// static initialiser, the demangler and stdio for the terminate message.
// That is about 190 KiB of the executable, and pages touched and pointers relocated
// at every start, for a process that a browser starts once per message.
//
// Behaviour is as before: an allocation that fails calls the new handler
// (the engine's out-of-memory handler, which ends the process with its
// message) until it succeeds, and without a handler ends the process; any
// other of these errors is a bug, reported in one line before abort().
// Linked only into the static Linux engine (CMakeLists.txt): sanitizer builds
// replace the allocation functions themselves, and other C++ libraries name
// these helpers differently.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

[[noreturn]] void internalError(const char* what, const char* detail) {
  // No heap and no formatting: whatever failed may have been either.
  auto put = [](const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); };
  put("FTL internal error: ");
  put(what);
  if (detail != nullptr && *detail != '\0') {
    put(": ");
    put(detail);
  }
  put("\n");
  std::abort();
}

[[noreturn]] void outOfMemory() {
  if (std::new_handler handler = std::get_new_handler()) handler();  // ends the process
  internalError("out of memory", nullptr);
}

// One allocation by tryOnce, retried after each call of the new handler;
// nullptr only when there is no handler and nothrow was asked for.
template <typename TryOnce>
void* allocateWith(TryOnce tryOnce, bool nothrow) {
  for (;;) {
    if (void* p = tryOnce()) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (nothrow) return nullptr;
      internalError("out of memory", nullptr);
    }
    handler();
  }
}

void* allocate(std::size_t size, bool nothrow) {
  if (size == 0) size = 1;
  return allocateWith([size] { return std::malloc(size); }, nothrow);
}

void* allocateAligned(std::size_t size, std::align_val_t align, bool nothrow) {
  const auto alignment = static_cast<std::size_t>(align);
  if (size == 0) size = 1;
  size = (size + alignment - 1) / alignment * alignment;  // aligned_alloc wants a multiple
  return allocateWith([size, alignment] { return std::aligned_alloc(alignment, size); }, nothrow);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept { return allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept { return allocate(size, true); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align, false); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align, false); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t& /*tag*/) noexcept {
  return allocateAligned(size, align, true);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& /*tag*/) noexcept {
  return allocateAligned(size, align, true);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t /*align*/, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t /*align*/, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }

// The full set that libstdc++ defines together, so that none of its own is
// ever needed beside these.
namespace std {
void __throw_bad_alloc() { outOfMemory(); }
void __throw_bad_array_new_length() { outOfMemory(); }
void __throw_bad_exception() { internalError("bad exception", nullptr); }
void __throw_bad_cast() { internalError("bad cast", nullptr); }
void __throw_bad_typeid() { internalError("bad typeid", nullptr); }
void __throw_bad_function_call() { internalError("empty function called", nullptr); }
void __throw_logic_error(const char* what) { internalError("logic error", what); }
void __throw_domain_error(const char* what) { internalError("domain error", what); }
void __throw_invalid_argument(const char* what) { internalError("invalid argument", what); }
void __throw_length_error(const char* what) { internalError("length error", what); }
void __throw_out_of_range(const char* what) { internalError("out of range", what); }
void __throw_out_of_range_fmt(const char* what, ...) { internalError("out of range", what); }
void __throw_runtime_error(const char* what) { internalError("runtime error", what); }
void __throw_range_error(const char* what) { internalError("range error", what); }
void __throw_overflow_error(const char* what) { internalError("overflow error", what); }
void __throw_underflow_error(const char* what) { internalError("underflow error", what); }
}  // namespace std
