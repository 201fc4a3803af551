/*
 * Binds the same inline stepBands routine to the AVX2 feedback step entry point.
 */
#include "dsp/FeedbackStep.inl"

namespace tsr
{
void feedbackStepAvx2 (FeedbackBandState& s, float x) noexcept { stepBands (s, x); }
} // namespace tsr
