// What the parts of picture-bench share.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The best wall time of Runs runs of Work, in milliseconds.
double BestMs(int Runs, const std::function<void()>& Work);

// picture-bench png [RUNS]
int PngBench(const std::vector<std::string>& Args);
// picture-bench gif make|decode|encode|play|optimize ...
int GifBench(const std::vector<std::string>& Args);
