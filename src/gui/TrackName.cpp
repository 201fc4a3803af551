/*
 * Builds a display name of at most four characters from a track name. It filters the characters,
 * splits off a trailing number, then fills the letters left over from the word or words before it.
 * The number sets how many letters fit: 4 minus its length.
 */
#include "gui/TrackName.h"

namespace tsr
{
juce::String abbreviateTrackName (const juce::String& name)
{
    // Letters outside A-Z (an umlaut, even upper-cased) and punctuation are dropped.
    juce::String kept;
    for (auto c : name.toUpperCase())
        if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            kept += juce::String::charToString (c);
    kept = kept.trim();
    if (kept.isEmpty())
        return {};

    // Scans back over trailing digits, so "A12B" has no number, while "Take2" gives "2" even with
    // no space before it.
    int digitsStart = kept.length();
    while (digitsStart > 0 && juce::CharacterFunctions::isDigit (kept[digitsStart - 1]))
        --digitsStart;
    auto number = kept.substring (digitsStart).trim();
    if (number.length() > 2)
        number = number.substring (number.length() - 2);

    juce::StringArray words;
    words.addTokens (kept, " ", "");
    words.removeEmptyStrings (true);
    // Backwards so that removing an entry does not shift the ones still to be checked. "123" alone
    // leaves no words and gives "23".
    for (int i = words.size(); --i >= 0;)
        if (words[i].containsOnly ("0123456789"))
            words.remove (i);

    const int budget = 4 - number.length();
    juce::String letters;
    if (words.size() == 1)
    {
        const auto& word = words[0];
        letters = word.substring (0, 1);
        for (int i = 1; i < word.length(); ++i)
        {
            if (letters.length() >= budget)
                break;
            const auto c = word[i];
            // The digit test matters for digits joined to a word. "Take2" keeps T and K and gives
            // "TK2". The repeat test compares with the word's previous character, so "BASS" gives
            // "BS".
            if (! juce::String ("AEIOU").containsChar (c) && ! juce::CharacterFunctions::isDigit (c)
                && c != word[i - 1])
                letters += juce::String::charToString (c);
        }
    }
    else
    {
        for (const auto& word : words)
        {
            if (letters.length() >= budget)
                break;
            letters += word.substring (0, 1);
        }
    }
    return (letters + number).substring (0, 4);
}
} // namespace tsr
