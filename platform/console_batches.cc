// OS-independent: the hosts' raw console writes come in through ConsoleOutput.
#include "platform/console_batches.h"

#include <algorithm>
#include <cstring>

#include "platform/break.h"

namespace torvex {

void ConsoleBatches::SetForm(ConsoleTextForm* form) {
  form_ = form;
  growth_ = form != nullptr ? form->Growth() : 1;
}

void ConsoleBatches::PutTextAcross(ByteView text) {
  if (!text.empty() && held_lead_ >= 0) {
    // The second byte of a pair that the last text ended in: the pair is two columns.
    Reserve();
    cursor_.Advance(2);
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(held_lead_), text[0]};
    held_lead_ = -1;
    Collect(ByteView(pair));
    text = text.subspan(1);
  }
  while (!text.empty()) {
    // As many bytes as their form is sure to fit in: a longer text goes out in batches.
    Reserve();
    const std::size_t room = kBatchBytes - length_;
    const ByteView part = text.first(std::min(text.size(), growth_ == 1 ? room : room / growth_));
    const bool rest = part.size() == text.size();
    const std::size_t whole = cursor_.Walk(part);
    Collect(part.first(whole));
    text = text.subspan(whole);
    if (rest && !text.empty()) {
      // The text ends in a lead byte: its second byte may come with the next text.
      held_lead_ = text[0];
      text = {};
    }
  }
}

void ConsoleBatches::PutLoneLead() {
  const std::uint8_t lead = static_cast<std::uint8_t>(held_lead_);
  held_lead_ = -1;
  cursor_.Advance(1);
  PutShownLoneLead(lead);
}

void ConsoleBatches::PutShownLoneLead(std::uint8_t lead) {
  if (kBatchBytes - length_ < growth_) Keep(HandOn());
  if (form_ == nullptr) {
    bytes_[length_++] = lead;
  } else {
    length_ += form_->PutLoneLead(lead, bytes_.data() + length_);
  }
}

void ConsoleBatches::Clear(bool track) {
  Reserve();
  PutHeldLead();
  cursor_.Clear(track);
}

void ConsoleBatches::Append(ByteView piece) {
  // Room was made for the piece; should it not have been, the batch goes first.
  if (kBatchBytes - length_ < piece.size()) Keep(HandOn());
  std::memcpy(bytes_.data() + length_, piece.data(), piece.size());
  length_ += piece.size();
}

void ConsoleBatches::Collect(ByteView characters) {
  if (characters.empty()) return;
  if (form_ != nullptr) {
    length_ += form_->Put(characters, bytes_.data() + length_);
    return;
  }
  CopyBytes(bytes_.data() + length_, characters.data(), characters.size());
  length_ += characters.size();
}

Failure ConsoleBatches::HandOn() {
  // The start moves with every part taken, so that a break's ending, which hands on from
  // inside the retry below, neither repeats nor loses bytes.
  while (start_ < length_) {
    const ByteView left(bytes_.data() + start_, length_ - start_);
    const ConsoleTransfer wrote =
        limited_ ? output_.WriteWithin(left, deadline_) : output_.Write(left);
    if (wrote.failure == kOk && (wrote.took > 0 || wrote.interrupted)) {
      start_ += wrote.took;
      // A signal cuts a write short after it moved some bytes as well as before it moved
      // any: the break is served before the next write, which could wait for good on an
      // output that takes nothing. A deadline waits: these are the bytes it would hand on.
      if (!limited_) PollBreakAlone();
      continue;
    }
    // The output refused them: the collected bytes are dropped with the failure. An output
    // that has gone away (a terminal whose line hung up) ends the run as a break does.
    start_ = 0;
    length_ = 0;
    if (wrote.gone && !limited_) {
      RaiseBreak();
      PollBreak();
    }
    return wrote.failure != kOk ? wrote.failure : kWriteFault;
  }
  start_ = 0;
  length_ = 0;
  return kOk;
}

void ConsoleBatches::HandOnWithin(ConsoleDeadline deadline) {
  limited_ = true;
  deadline_ = deadline;
}

Failure ConsoleBatches::Finish() {
  PutHeldLead();
  Keep(HandOn());
  return TakeFailure();
}

}  // namespace torvex
