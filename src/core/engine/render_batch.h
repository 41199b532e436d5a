#pragma once
// The requests the render thread takes in one turn, folded so that
// superseded work is never served: each job family keeps its own part.

#include "core/engine/editor_jobs.h"
#include "core/engine/print_jobs.h"
#include "core/engine/protocol.h"
#include "core/engine/view_jobs.h"

namespace engine {

struct RequestBatch {
    ViewBatch view;
    EditorBatch editor;
    PrintBatch print;
    bool stop = false;

    bool empty() const;
    void fold(EngineRequest request);
};

}  // namespace engine
