#pragma once

#include "common/BenchDataFolder.h"

namespace bench_ui {

// The data folder of the whole run, one per process (every benchmark file
// asks for the same one), holding copies of the installed settings and
// stylesheet.
inline void UseDataFolder()
{
    bench_support::DataFolder("larkspur-bench-ui", bench_support::InstalledFiles::Copy);
}

} // namespace bench_ui
