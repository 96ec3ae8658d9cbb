#pragma once
// The play-state bookkeeping that both vendor plug-ins keep on top of their players: pause,
// stepping and the return to normal speed, each given the player's own calls.
#include <atomic>
#include <cstdint>

enum { VPLUG_STATE_PLAYING = 1, VPLUG_STATE_PAUSED = 2, VPLUG_STATE_STEPPING = 3, VPLUG_STATE_NORMAL = 4 };

// A pause flag sets paused and pauses the player. Flag 0 resumes a paused player, or plays one
// that was not paused; the state is playing. The player's result.
template <class PauseFn, class PlayFn>
int PauseWithState(std::atomic<int32_t>& state, int pause, PauseFn pausePlayer, PlayFn play) {
    if (pause) {
        state = VPLUG_STATE_PAUSED;
        return pausePlayer(pause);
    }
    const bool wasPaused = state.exchange(VPLUG_STATE_PLAYING) == VPLUG_STATE_PAUSED;
    return wasPaused ? pausePlayer(0) : play();
}

template <class StepFn>
int StepWithState(std::atomic<int32_t>& state, StepFn step) {
    state = VPLUG_STATE_STEPPING;
    return step();
}

// Normal speed: nothing when already there; otherwise the player's buffers are reset (0 when
// that fails), then it resumes or plays; the state is normal.
template <class ResetFn, class PauseFn, class PlayFn>
int ResumeNormalWithState(std::atomic<int32_t>& state, ResetFn reset, PauseFn pausePlayer, PlayFn play) {
    if (state == VPLUG_STATE_NORMAL) return 1;
    if (!reset()) return 0;
    if (state == VPLUG_STATE_PAUSED)
        pausePlayer(0);
    else
        play();
    state = VPLUG_STATE_NORMAL;
    return 1;
}
