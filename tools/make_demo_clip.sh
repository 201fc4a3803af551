#!/usr/bin/env bash
# Recreates resources/demo/noisy_voice_48k.wav: a synthetic female voice (festival
# with the CMU ARCTIC "slt" HTS voice, permissive EST licence) in a small room,
# mixed with pink noise and 50 Hz mains hum, mono, 48 kHz, 16 bit.
# Needs: apt-get install -y festival festvox-us-slt-hts sox
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/demo/noisy_voice_48k.wav"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/text.txt" <<'TXT'
Good evening, and welcome to the show. Tonight the band is playing in a very loud room,
so please keep your microphone close. Check one, two. Can everybody at the back hear me clearly?
TXT
text2wave -eval '(voice_cmu_us_slt_arctic_hts)' "$tmp/text.txt" -o "$tmp/speech32k.wav"
# Half a second of room tone before and after the voice; a little room reverb.
sox "$tmp/speech32k.wav" -r 48000 -b 32 -e float "$tmp/speech.wav" norm -6 pad 0.5 0.5 reverb 30 50 40 gain -n -12
len=$(soxi -D "$tmp/speech.wav")
sox -n -r 48000 -c 1 -b 32 -e float "$tmp/pink.wav" synth "$len" pinknoise gain -n -24
sox -n -r 48000 -c 1 -b 32 -e float "$tmp/hum.wav" synth "$len" sine 50 sine 150 sine 250 remix 1-3 gain -n -36
sox -m "$tmp/speech.wav" "$tmp/pink.wav" "$tmp/hum.wav" -b 16 "$out" gain -n -6 dither
soxi "$out"
