#pragma once
// One tab's print flow: idle, listing the printers, the dialog open, a job
// printing. Each step answers whether it applied, so a late or doubled event
// (a listing for a tab that moved on, a second end of a job) does nothing.
// UI thread only.

#include <cstdint>

namespace print {

enum class FlowState : std::uint8_t { Idle, Listing, DialogOpen, Printing };

enum class PrintStart : std::uint8_t {
    Ignored,     // busy, or no pages
    NotAllowed,  // the document forbids printing
    List,        // listing begins
};

class PrintFlow {
public:
    FlowState state() const { return state_; }
    bool busy() const { return state_ != FlowState::Idle; }

    PrintStart start(bool has_pages, bool can_print) {
        if (busy() || !has_pages) return PrintStart::Ignored;
        if (!can_print) return PrintStart::NotAllowed;
        state_ = FlowState::Listing;
        return PrintStart::List;
    }
    bool listed(bool ok) { return move(FlowState::Listing, ok ? FlowState::DialogOpen : FlowState::Idle); }
    bool dialog_closed() { return move(FlowState::DialogOpen, FlowState::Idle); }
    bool start_printing() { return move(FlowState::DialogOpen, FlowState::Printing); }
    bool finished() { return move(FlowState::Printing, FlowState::Idle); }

private:
    bool move(FlowState from, FlowState to) {
        if (state_ != from) return false;
        state_ = to;
        return true;
    }
    FlowState state_ = FlowState::Idle;
};

}  // namespace print
