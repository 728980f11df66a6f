// Every kernel the tests compare with the plain loop: the kernels of the build,
// and configurations of the generic kernel that no machine here would choose,
// among them the lane and vector counts of the AVX-512 kernel.
#pragma once

#include <vector>

#include "escape/escape.h"

// The kernels of the build first, then the test-only configurations.
std::vector<const EscapeKernel*> testedKernels();

// A tested kernel by name, or nullptr.
const EscapeKernel* findTestedKernel(const char* name);
