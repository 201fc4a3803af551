/*
 * Binds the shared inline stepBands and decideBands routines to the baseline feedback entry
 * points.
 */
#include "dsp/FeedbackStep.inl"

namespace tsr
{
void feedbackStepBaseline (FeedbackBandState& s, float x) noexcept { stepBands (s, x); }
void feedbackDecideBaseline (FeedbackBandState& s, float meanFast) noexcept { decideBands (s, meanFast); }
} // namespace tsr
