// SPDX-License-Identifier: MIT
// The help text of the extractor.
#pragma once

namespace expak {
extern const char use[];
}
