// The staged-render view through which an engine renders a modular source
// frame by frame.
#pragma once

namespace synth_core {

// Offered by sources that render in staged blocks (the modular host); its
// begin, step, commit, abort and prefix operations arrive with that host.
// Every other instrument offers none.
class StagedView {
public:
    StagedView() = default;
    StagedView(const StagedView&) = delete;
    StagedView& operator=(const StagedView&) = delete;
    virtual ~StagedView() = default;
};

} // namespace synth_core
