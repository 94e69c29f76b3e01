/*
 * Computes the colours of six LEDs at one moment from a performance block and a millisecond tick.
 * A base colour is chosen first, from the light colour, the current DPI stage or a colour wheel,
 * and is then scaled for each LED by an animation level and the brightness. No state is kept
 * between calls, so the same block and tick give the same 18 bytes.
 */
#include "emulator/LedModel.h"

#include <algorithm>

#include "emulator/FactoryMemory.h"

namespace kt57 {

namespace {

struct Rgb {
    uint32_t r = 0, g = 0, b = 0;
};

// 0 … 255 … 0 over one period.
uint32_t Triangle(uint32_t t, uint32_t period) {
    const uint32_t phase = t % period;
    const uint32_t half = period / 2;
    if (half == 0) return 255;
    const uint32_t up = phase < half ? phase : period - phase;
    // The cap is needed for odd periods: with period 23, half is 11 and phase 11 gives 12 * 255 /
    // 11 = 278.
    return std::min<uint32_t>(255, up * 255 / half);
}

// A colour wheel (red → green → blue → red) at position 0 … 767.
Rgb Wheel(uint32_t position) {
    position %= 768;
    const uint32_t f = position % 256;
    if (position < 256) return {255 - f, f, 0};
    if (position < 512) return {0, 255 - f, f};
    return {f, 0, 255 - f};
}

}  // namespace

std::array<uint8_t, 18> ComputeLedColours(const uint8_t* p, uint32_t tickMs) {
    std::array<uint8_t, 18> out{};
    if (p[perf::kLightOn] == 0) return out;

    const uint8_t effect = p[perf::kLightEffect] & 0x7F;
    const bool multiColour = (p[perf::kLightEffect] & 0x80) != 0;
    const bool dpiEffect = effect == 2 || effect == 3;
    // Speed 0 gives 6000 ms, speed 1 gives 3000 and speed 255 gives 23, so the divisions by period
    // below never meet zero.
    const uint32_t period = 6000 / (static_cast<uint32_t>(p[perf::kLightSpeed]) + 1);
    static constexpr uint32_t kScale[4] = {25, 50, 75, 100};
    const uint32_t scale = kScale[std::min<uint8_t>(p[perf::kLightBrightness], 3)];

    Rgb colour{p[perf::kLightColour], p[perf::kLightColour + 1], p[perf::kLightColour + 2]};
    // Effects 2 and 3 ignore the multi-colour flag and take the stage's colour. A stage above 9
    // has no record, so the light colour stays.
    if (dpiEffect) {
        const uint8_t stage = p[perf::kDpiStage];
        if (stage < 10) {
            const uint8_t* s = p + perf::kDpiStages + 5 * stage;
            colour = {s[2], s[3], s[4]};
        }
    } else if (multiColour) {
        // The position stays below 768: tick 1500 of period 3000 gives 384, the colour 0, 127,
        // 128.
        colour =
            Wheel(static_cast<uint32_t>(static_cast<uint64_t>(tickMs % period) * 768 / period));
    }

    for (int led = 0; led < 6; ++led) {
        uint32_t level = 255;  // 0 … 255 of the animation
        switch (effect) {
            case 0:
            case 2:
                level = Triangle(tickMs, period);
                break;
            case 4:
                // One LED is lit at a time, each for a sixth of the period. With period 3000, tick
                // 1200 falls in step 2 and lights LED 2.
                level =
                    (tickMs / std::max<uint32_t>(1, period / 6)) % 6 == static_cast<uint32_t>(led)
                        ? 255
                        : 0;
                break;
            case 5:
                // Each LED runs a sixth of a period ahead of the one before it, so the brightness
                // travels along the row.
                level = Triangle(tickMs + static_cast<uint32_t>(led) * (period / 6), period);
                break;
            default:
                break;
        }
        const auto channel = [&](uint32_t c) {
            // Multiplying before dividing keeps precision, and no result exceeds 255. Channel 255
            // at level 127 and scale 75 gives 95.
            return static_cast<uint8_t>(c * level / 255 * scale / 100);
        };
        out[3 * led] = channel(colour.r);
        out[3 * led + 1] = channel(colour.g);
        out[3 * led + 2] = channel(colour.b);
    }
    return out;
}

}  // namespace kt57
