#include "zib/inputs/pack_pipeline.h"

#include <new>
#include <utility>

#include "zib/tool_error.h"

namespace zib_tool {
namespace {

// The pack's input options with what `choices` says of one input.
InputOptions optionsFor(const InputOptions& options, const InputChoices& choices) {
  InputOptions chosen = options;
  if (choices.colour) chosen.colour = choices.colour;
  if (choices.normalMap) chosen.mips.normalMap = true;
  return chosen;
}

}  // namespace

PreparedInput prepareInput(const NamedInput& input, const PipelineOptions& options) {
  PreparedInput prepared;
  try {
    prepared.textures =
        loadTextureInput(input.path, optionsFor(options.input, input.choices), &prepared.warnings);
    for (const auto& texture : prepared.textures) {
      std::vector<TextureCache::LevelBytes> views;
      for (const auto& level : texture.image.levels) {
        views.push_back({level.data(), static_cast<std::uint32_t>(level.size())});
      }
      auto levels = std::make_unique<TextureCache::PreparedLevels>();
      if (!levels->prepare(views.data(), static_cast<std::uint32_t>(views.size()),
                           options.encoding)) {
        throw std::bad_alloc();
      }
      prepared.levels.push_back(std::move(levels));
    }
  } catch (const ToolError& error) {
    prepared = PreparedInput{};
    prepared.error = error.what();
  } catch (const std::bad_alloc&) {
    prepared = PreparedInput{};
    prepared.outOfMemory = true;
  }
  return prepared;
}

PackPipeline::PackPipeline(const std::vector<NamedInput>& inputList,
                           const PipelineOptions& pipelineOptions)
    : inputs(inputList), options(pipelineOptions) {
  const unsigned count = options.threads == 0 ? 1 : options.threads;
  try {
    for (unsigned n = 0; n < count; ++n) workers.emplace_back([this] { work(); });
  } catch (...) {
    stop();
    throw;
  }
}

PackPipeline::~PackPipeline() { stop(); }

void PackPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  room.notify_all();
  for (auto& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

void PackPipeline::work() {
  while (true) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      room.wait(lock, [this] {
        return stopping || nextToPrepare >= inputs.size() ||
               nextToPrepare < nextToTake + options.window;
      });
      if (stopping || nextToPrepare >= inputs.size()) return;
      index = nextToPrepare++;
    }
    PreparedInput prepared = prepareInput(inputs[index], options);
    {
      std::lock_guard<std::mutex> lock(mutex);
      done.emplace(index, std::move(prepared));
    }
    ready.notify_all();
  }
}

PreparedInput PackPipeline::take(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex);
  ready.wait(lock, [this, index] { return done.count(index) != 0; });
  PreparedInput prepared = std::move(done.at(index));
  done.erase(index);
  nextToTake = index + 1;
  lock.unlock();
  room.notify_all();
  return prepared;
}

}  // namespace zib_tool
