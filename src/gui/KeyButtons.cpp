/*
 * Draws and drives the key components. Each subclass sets TsrKey's pressed flag in its mouseDown,
 * and TsrKey clears it on release or exit; every paint returns early while no look and feel is
 * set. State moves in three ways: LockableButton keeps on and locked itself and reports through
 * callbacks, TsrKeyPair mirrors a parameter through a ParameterAttachment, and TsrLinkKeys edits a
 * shared atomic mask directly. Each key's accessibility handler comes from keyHandler, which pairs
 * press or toggle actions with a StateText value read from the key's current state.
 */
#include "gui/KeyButtons.h"

namespace tsr
{
namespace
{
using juce::Colour;
using juce::Rectangle;

const Colour litText (0xffd4ffba);

// The state a screen reader announces next to a key's title ("on, locked").
class StateText : public juce::AccessibilityTextValueInterface
{
public:
    // read is required; write is optional, and without it the value is read-only, so a screen
    // reader cannot edit keys that pass none.
    StateText (std::function<juce::String()> readIn, std::function<void (const juce::String&)> writeIn = {}) :
        read (std::move (readIn)), write (std::move (writeIn))
    {
    }
    bool isReadOnly() const override { return ! write; }
    juce::String getCurrentValueAsString() const override { return read(); }
    void setValueAsString (const juce::String& text) override
    {
        if (write)
            write (text);
    }

private:
    std::function<juce::String()> read;
    std::function<void (const juce::String&)> write;
};

std::unique_ptr<juce::AccessibilityHandler> keyHandler (juce::Component& c,
                                                        std::function<void()> press,
                                                        std::function<juce::String()> state,
                                                        std::function<void (const juce::String&)> write = {},
                                                        std::function<void()> toggle = {})
{
    // Press and toggle are added only when given, so TsrLinkKeys, which passes no press, offers
    // only its writable value; the state text is attached to every key.
    juce::AccessibilityActions actions;
    if (press)
        actions.addAction (juce::AccessibilityActionType::press, std::move (press));
    if (toggle)
        actions.addAction (juce::AccessibilityActionType::toggle, std::move (toggle));
    return std::make_unique<juce::AccessibilityHandler> (
        c,
        juce::AccessibilityRole::button,
        std::move (actions),
        juce::AccessibilityHandler::Interfaces { std::make_unique<StateText> (std::move (state), std::move (write)) });
}

// A label on a key face: when lit, a faint green copy half a unit lower, then the
// label itself in the lit colour; unlit in the secondary text colour.
void drawKeyLabel (juce::Graphics& g,
                   const TsrLookAndFeel& laf,
                   const juce::String& text,
                   Rectangle<float> area,
                   bool lit,
                   Colour unlitColour)
{
    if (lit)
    {
        g.setColour (withAlphaOf (laf.accent, 0.25f));
        g.drawText (text, area.translated (0, 0.5f), juce::Justification::centred, false);
        g.setColour (litText);
    }
    else
    {
        g.setColour (unlitColour);
    }
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace

// ---- TsrKey ------------------------------------------------------------------------------

void TsrKey::release()
{
    pressed = false;
    repaint();
}

// Both end a hold, so dragging off a key with the button down lifts the face just as letting go
// does.
void TsrKey::mouseUp (const juce::MouseEvent&) { release(); }
void TsrKey::mouseExit (const juce::MouseEvent&) { release(); }

// ---- LockableButton -----------------------------------------------------------------------

LockableButton::LockableButton (const juce::String& labelText) : label (labelText)
{
    setTitle (labelText);
    setWantsKeyboardFocus (false);
}

void LockableButton::setLocked (bool shouldBeLocked)
{
    // An unchanged request returns before onLockChanged, so the callback fires only on a real
    // change.
    if (shouldBeLocked == locked)
        return;
    locked = shouldBeLocked;
    repaint();
    if (onLockChanged)
        onLockChanged (locked);
}

void LockableButton::setOn (bool shouldBeOn)
{
    // Unlike pressKey, this ignores the lock and calls no onClick, so mirroring the processor's
    // flag fires no callback.
    if (shouldBeOn == on)
        return;
    on = shouldBeOn;
    repaint();
}

void LockableButton::pressKey()
{
    if (locked)
        return;
    // on flips before onClick runs, so the callback sees the new state.
    on = ! on;
    repaint();
    if (onClick)
        onClick();
}

void LockableButton::mouseEnter (const juce::MouseEvent&) { repaint(); }

void LockableButton::mouseDown (const juce::MouseEvent& e)
{
    // The lock zone matches the painted strip: with the full 20-unit strip and 4-unit gap, stripY
    // = 6 + (h - 36) + 4 = h - 26. At height 80 a click below y 54 toggles the lock, even on a
    // locked key.
    if (e.position.y > (float) (getHeight() - lockZoneHeight))
    {
        setLocked (! locked);
        return;
    }
    // A locked key ignores clicks on its face and shows no press.
    if (locked)
        return;
    pressed = true;
    pressKey();
}

void LockableButton::paint (juce::Graphics& g)
{
    if (laf == nullptr)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    laf->drawPanel (g, { 0, 0, w, h }, 4);

    // Inside a 6-unit margin the strip takes up to 20 units and the gap up to 4, each clamped so
    // that small heights never go negative, and the face gets the rest. Example: h = 80 gives
    // innerH 68, strip 20, gap 4, keyH 44 and stripY 54.
    const float innerH = h - 12, keyW = w - 12;
    const float stripH = juce::jmax (0.0f, juce::jmin (innerH, 20.0f));
    const float gap = juce::jmax (0.0f, juce::jmin (innerH - stripH, 4.0f));
    const float keyH = juce::jmax (0.0f, innerH - stripH - gap);
    const Rectangle<float> key (6, 6, keyW, keyH);
    const float stripY = 6 + keyH + gap;

    laf->drawKeyFace (g, key, on, pressed);
    laf->drawLed (g, { 13, 6 + keyH / 2 - 3, 6, 6 }, on);

    // The label size follows the face height within 10 to 13: at keyH 44, 0.38 × 44 ≈ 16.7 clamps
    // to 13.
    g.setFont (TsrLookAndFeel::boldUiFont (juce::jlimit (10.0f, 13.0f, 0.38f * keyH)).withExtraKerningFactor (0.22f));
    drawKeyLabel (g, *laf, label, key, on, locked ? Colour (0xff6a6147) : laf->textSecondary);

    const Rectangle<float> strip (6, stripY, keyW, stripH);
    laf->drawLockStrip (g, strip, locked);
    // The padlock is a square 2 units inside the strip at top and bottom (16 for a full strip);
    // the status word starts just to the right of it.
    const float s = stripH - 4;
    laf->drawPadlock (g, { 12, stripY + stripH / 2 - s / 2, s, s }, locked);

    g.setColour (Colour (locked ? 0xff2a1a08 : 0xff5a5240));
    g.setFont (TsrLookAndFeel::boldUiFont (7.5f).withExtraKerningFactor (0.22f));
    g.drawText (locked ? "LOCKED" : "ARMED",
                Rectangle<float> (s + 16, stripY, keyW - s - 14, stripH),
                juce::Justification::centredLeft,
                false);
}

std::unique_ptr<juce::AccessibilityHandler> LockableButton::createAccessibilityHandler()
{
    // Press works the key; toggle locks or arms it, as a click on the strip does.
    return keyHandler (
        *this,
        [this] { pressKey(); },
        [this] { return juce::String (on ? "on" : "off") + (locked ? ", locked" : ", armed"); },
        {},
        [this] { setLocked (! locked); });
}

// ---- TsrKeyPair ---------------------------------------------------------------------------

TsrKeyPair::TsrKeyPair (juce::AudioProcessorValueTreeState& state,
                        const juce::String& parameterId,
                        const juce::String& leftText,
                        const juce::String& rightText) :
    leftLabel (leftText),
    rightLabel (rightText)
{
    // An unknown parameter ID leaves attachment null; the pair still draws and switches locally
    // but writes nothing.
    if (auto* parameter = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float value) { parameterChanged (value); }, nullptr);
        // Pulls the current value into selected straight away, so the first paint shows the
        // parameter's state.
        attachment->sendInitialUpdate();
    }
}

TsrKeyPair::~TsrKeyPair() = default;

void TsrKeyPair::parameterChanged (float plainValue)
{
    // Rounds to the nearer key and clamps: 0.4 gives 0, 0.7 gives 1, and any value outside 0..1
    // lands on the end key.
    const int key = juce::jlimit (0, 1, (int) (plainValue + 0.5f));
    if (key != selected)
    {
        selected = key;
        repaint();
    }
}

void TsrKeyPair::select (int key)
{
    if (key == selected)
        return;
    // selected changes before the write, so if the same value comes back through parameterChanged
    // it finds nothing to repaint; callers repaint for themselves.
    selected = key;
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture ((float) key);
}

void TsrKeyPair::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    // The right key takes every click from exactly w / 2 onwards.
    const int key = e.position.x >= (float) getWidth() / 2.0f ? 1 : 0;
    pressedKey = key;
    select (key);
    repaint();
}

void TsrKeyPair::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (laf == nullptr || w <= 0 || h <= 0)
        return;
    // Two keys with a 6-unit gap between them: at w = 100 each is 47 wide and the right one starts
    // at 53.
    const float keyW = (w - 6) / 2;
    g.setFont (TsrLookAndFeel::uiFont (11.5f, 700, 0.2f));
    for (int k = 0; k < 2; ++k)
    {
        const float x = k == 0 ? 0.0f : w - keyW;
        const bool on = selected == k;
        laf->drawPanel (g, { x, 0, keyW, h }, 4);
        auto face = Rectangle<float> (x + 5, 5, juce::jmax (keyW - 10, 0.0f), juce::jmax (h - 10, 0.0f));
        // The selected face sits one unit lower, like a key held down.
        if (on)
            face = face.translated (0, 1);
        laf->drawKeyFace (g, face, on, pressed && pressedKey == k);
        laf->drawLed (g, { face.getX() + 9, face.getCentreY() - 3, 6, 6 }, on);
        const Rectangle<float> textArea (
            face.getX() + 12, face.getY(), juce::jmax (face.getWidth() - 12, 0.0f), face.getHeight());
        drawKeyLabel (g, *laf, k == 0 ? leftLabel : rightLabel, textArea, on, laf->textSecondary);
    }
}

std::unique_ptr<juce::AccessibilityHandler> TsrKeyPair::createAccessibilityHandler()
{
    // Press flips to the other key; the comma expression also repaints, because select does not.
    return keyHandler (
        *this, [this] { select (1 - selected), repaint(); }, [this] { return selected == 0 ? leftLabel : rightLabel; });
}

// ---- TsrLinkKeys --------------------------------------------------------------------------

TsrLinkKeys::TsrLinkKeys (std::atomic<int>& groups) : linkGroups (&groups) {}

int TsrLinkKeys::keyAt (float x) const
{
    // The pitch is keyW + 6, matching paint's x = k × (keyW + 6), so a click in a gap belongs to
    // the key on its left. Example: width 132 gives keyW 40 and pitch 46, so x = 50 picks key 1
    // and x = 43 picks key 0; a pitch of zero or less gives key 0.
    const float pitch = ((float) getWidth() - 12) / 3 + 6;
    return pitch > 0 ? juce::jlimit (0, 2, (int) (x / pitch)) : 0;
}

void TsrLinkKeys::refresh()
{
    // Compares against the mask paint recorded, so calling this often costs a repaint only after
    // the mask has changed.
    if (linkGroups->load() != paintedMask)
        repaint();
}

void TsrLinkKeys::toggle (int key)
{
    // The atomic XOR flips only this key's bit and keeps any bits changed elsewhere in the
    // meantime.
    linkGroups->fetch_xor (1 << key);
    repaint();
}

void TsrLinkKeys::mouseDown (const juce::MouseEvent& e)
{
    pressedKey = keyAt (e.position.x);
    pressed = true;
    toggle (pressedKey);
}

void TsrLinkKeys::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (laf == nullptr || w <= 0 || h <= 0)
        return;
    const int mask = linkGroups->load();
    // Recorded from the same load that the drawing uses, so refresh compares against what is
    // actually on screen.
    paintedMask = mask;
    const float keyW = (w - 12) / 3;
    g.setFont (TsrLookAndFeel::uiFont (10.5f, 700, 0.14f));
    for (int k = 0; k < 3; ++k)
    {
        const float x = (float) k * (keyW + 6);
        const bool on = (mask & (1 << k)) != 0;

        juce::ColourGradient grad (laf->panelTop, x, 0, laf->panelBottom, x, h, false);
        grad.addColour (0.5, laf->panelMid);
        g.setGradientFill (grad);
        g.fillRoundedRectangle ({ x, 0, keyW, h }, 4);
        // The one-unit highlight lines are keyW - 8 wide and are skipped when that width would not
        // be positive.
        if (keyW > 8)
        {
            g.setColour (Colour (0x1effffff));
            g.fillRect (Rectangle<float> (x + 4, 1, keyW - 8, 1));
            g.setColour (Colour (0x59000000));
            // trunc puts the bottom line on the last whole pixel row when the height is
            // fractional.
            g.fillRect (Rectangle<float> (x + 4, std::trunc (h) - 1, keyW - 8, 1));
        }

        auto face = Rectangle<float> (x + 4, 4, juce::jmax (keyW - 8, 0.0f), juce::jmax (h - 8, 0.0f));
        if (on)
            face = face.translated (0, 1);
        laf->drawKeyFace (g, face, on, pressed && pressedKey == k);
        laf->drawLed (g, { face.getX() + 7, face.getCentreY() - 2.5f, 5, 5 }, on);
        const Rectangle<float> textArea (
            face.getX() + 10, face.getY(), juce::jmax (face.getWidth() - 10, 0.0f), face.getHeight());
        drawKeyLabel (
            g, *laf, juce::String::charToString ((juce::juce_wchar) ('A' + k)), textArea, on, laf->textSecondary);
    }
}

std::unique_ptr<juce::AccessibilityHandler> TsrLinkKeys::createAccessibilityHandler()
{
    // The value lists the groups that are on ("A C", or "none"); writing letters
    // sets exactly those groups.
    return keyHandler (
        *this,
        {},
        [this]
        {
            juce::StringArray on;
            for (int k = 0; k < 3; ++k)
                if ((linkGroups->load() & (1 << k)) != 0)
                    on.add (juce::String::charToString ((juce::juce_wchar) ('A' + k)));
            // Example: mask 5 reads "A C".
            return on.isEmpty() ? juce::String ("none") : on.joinIntoString (" ");
        },
        [this] (const juce::String& text)
        {
            // Letters count anywhere in the text and in either case, and they replace the whole
            // mask: "a c" gives 5, while text without A, B or C, "none" included, clears every
            // group.
            int mask = 0;
            for (int k = 0; k < 3; ++k)
                if (text.toUpperCase().containsChar ((juce::juce_wchar) ('A' + k)))
                    mask |= 1 << k;
            // store overwrites the mask outright, unlike toggle's XOR.
            linkGroups->store (mask);
            repaint();
        });
}

// ---- PresetMenuButton ---------------------------------------------------------------------

PresetMenuButton::PresetMenuButton (const juce::String& labelText) : label (labelText) { setTitle (labelText); }

void PresetMenuButton::mouseDown (const juce::MouseEvent&)
{
    // The face is drawn lit from the press until TsrKey's release or the pointer leaving.
    pressed = true;
    repaint();
    if (onClick)
        onClick();
}

void PresetMenuButton::paint (juce::Graphics& g)
{
    if (laf == nullptr)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    laf->drawPanel (g, { 0, 0, w, h }, 4);
    const Rectangle<float> face (5, 5, juce::jmax (w - 10, 0.0f), juce::jmax (h - 10, 0.0f));
    // pressed drives both the lit and the held look, because this button keeps no on-state.
    laf->drawKeyFace (g, face, pressed, pressed);
    g.setColour (pressed ? laf->accent : laf->textSecondary);
    g.setFont (TsrLookAndFeel::boldUiFont (juce::jlimit (9.0f, 12.0f, 0.45f * face.getHeight()))
                   .withExtraKerningFactor (0.22f));
    g.drawText (label, face, juce::Justification::centred, false);
}

std::unique_ptr<juce::AccessibilityHandler> PresetMenuButton::createAccessibilityHandler()
{
    // The press action runs onClick without setting pressed, so nothing has to be released
    // afterwards; the state text is empty.
    return keyHandler (
        *this,
        [this]
        {
            if (onClick)
                onClick();
        },
        [] { return juce::String(); });
}
} // namespace tsr
