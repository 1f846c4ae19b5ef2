#include "console/run_context.h"

namespace kestrel {

namespace {
RunContext* current = nullptr;
}  // namespace

RunContext& Run() { return *current; }

ScopedRunContext::ScopedRunContext(const RunContext& context)
    : previous_(current), context_(context) {
  current = &context_;
}

ScopedRunContext::~ScopedRunContext() { current = previous_; }

}  // namespace kestrel
