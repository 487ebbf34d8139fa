// Thin seams over the system: random bytes, threads with a chosen stack,
// fatal reports.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace orvane::host::platform {

// Bytes from the system's generator (getrandom); aborts if it fails.
std::string random_bytes(std::size_t count);

// Runs `body` on a new thread named `name` with a stack of `stack_size`
// bytes and waits for it. Returns the error text when the thread cannot be
// started (the system's reason).
std::optional<std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                    std::function<void()> body);

// The current thread's name, "main" for the process's first thread.
std::string current_thread_name();

// Writes the standard fatal report (thread, location, message) to the error
// stream and aborts at once, without clean-up.
[[noreturn]] void fatal(const std::string& message,
                        std::source_location where = std::source_location::current());

// The path of the running executable.
std::string self_executable();

// Hands the heap's free pages, of every thread's arena, back to the system.
// After rare large work (a check of a big manifest) on a worker, whose arena
// would otherwise keep its peak for the life of the process.
void return_free_memory();

// The name of the operating system as the page bridge reports it.
const char* os_name();

}  // namespace orvane::host::platform
