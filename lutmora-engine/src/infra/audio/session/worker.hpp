// The body of "lutmora-audio": the one owner of the program's audio output.
#pragma once

#include "infra/audio/session/commands.hpp"

#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/infra/audio/session/model.hpp>

#include <base_core/bounded_channel.hpp>

#include <memory>

namespace lutmora_engine {

struct SessionWorkerInputs {
    base_core::ChannelReceiver<AudioCommand> commands;
    std::shared_ptr<SharedSessionModel> model;
    std::shared_ptr<AudioSessionCells> cells;
    std::shared_ptr<audio_core::DeviceLayer> devices;
    std::shared_ptr<OutputOpener> opener;
};

// Runs until the shutdown flag is set or the channel is closed; the output
// is silenced and stopped, a running listing received and joined, and the
// model told the worker stopped.
void run_audio_session_worker(SessionWorkerInputs inputs);

} // namespace lutmora_engine
