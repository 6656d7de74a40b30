// The mark of a result the caller must look at, above all a host call's
// error number. [[nodiscard]] alone is quieted by a cast to void; GCC's
// warn_unused_result is not, so a deliberate ignore is written out
// (host::IgnoreError) with its reason beside it.
#pragma once

#define HOST_MUST_USE [[nodiscard, gnu::warn_unused_result]]
