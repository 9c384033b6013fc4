// The always-visible "Audio Player" panel under the menu bar: elapsed time and
// scrolling title, spectrum with Mute and volume, seek bar, transport buttons.
#pragma once

// Horizontal scroll state of the now-playing title; lives for the whole run.
struct TitleMarquee {
    float offset = 0.0f;         // pixels; 0 = left-aligned, negative = moved left
    bool scrollingLeft = true;
    float pauseRemaining = 0.0f; // seconds left of the rest at either end
};

TitleMarquee& titleMarquee();

// Advances the marquee one frame for a title `titleWidth` pixels wide in a box
// `boxWidth` wide, after `elapsedSeconds` of playback and `deltaSeconds` since
// the previous frame: 6 pixels a second whatever the frame rate (text lands
// on whole pixels, so the title moves one pixel a step).
void stepTitleMarquee(TitleMarquee& marquee, float titleWidth, float boxWidth,
                      float elapsedSeconds, float deltaSeconds);

// True while the marquee moves by itself (a long title after two seconds of
// playback), so the frame pacer keeps redrawing even while the sound is paused.
bool titleMarqueeIsMoving();

// "m:ss" of whole elapsed seconds (minutes keep growing past 99).
void formatElapsed(float elapsedSeconds, char* out, int outSize);

// Draws the panel; called once per frame right after the main menu bar.
void drawAudioPlayerWindow();
