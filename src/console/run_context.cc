#include "console/run_context.h"

namespace kestrel {

namespace run_context_internal {
RunContext* current = nullptr;
}  // namespace run_context_internal

using run_context_internal::current;

ScopedRunContext::ScopedRunContext(const RunContext& context)
    : previous_(current), context_(context) {
  current = &context_;
}

ScopedRunContext::~ScopedRunContext() { current = previous_; }

}  // namespace kestrel
