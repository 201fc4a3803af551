#pragma once

namespace tsr
{
// The four conditioning inputs of the network (its FiLM stage). The audio path
// sets them once per block; the engine glides them per hop. The training feeds the
// same four values in the same order (training/controls.py).
struct ModelControls
{
    float denoise = 1.0f;   // noise removal: always 1 (the network was trained at 1)
    float dereverb = 1.0f;  // 1 + the DEREVERB amount (0..1): 1 keeps the room, 2 removes it
    float reserved0 = 0.5f; // unused by the audio path; trained at 0.5
    float reserved1 = 0.5f; // unused by the audio path; trained at 0.5

    // The controls for a DEREVERB amount in 0..1.
    static ModelControls forDereverb (float amount) noexcept { return { 1.0f, 1.0f + amount, 0.5f, 0.5f }; }
};
} // namespace tsr
