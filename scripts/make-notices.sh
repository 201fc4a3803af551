#!/usr/bin/env bash
# Writes resources/NOTICES.txt, the licence notices the plug-in carries and opens
# with the LICENSES key: every component and font the build contains, each with its
# attribution and full licence text, and the system libraries the plug-in binaries
# load. The licence texts come from the repository (LICENSE, third_party/kissfft,
# resources/fonts) and from Debian's own files (/usr/share/common-licenses, the
# gcc-12-base copyright file). Run it again when a component changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/resources/NOTICES.txt"
ruler=$(printf '=%.0s' $(seq 80))
gcc_copyright=/usr/share/doc/gcc-12-base/copyright
apache=/usr/share/common-licenses/Apache-2.0
for f in "$gcc_copyright" "$apache"; do
  [ -f "$f" ] || { echo "make-notices: $f is missing" >&2; exit 1; }
done

section() { printf '\n%s\n%s\n%s\n\n' "$ruler" "$1" "$ruler"; }

{
cat <<'TEXT'
Tamsor Zido 1.1 (version 1.1.6) - licence notices
=================================================

Tamsor Zido is free software: you can redistribute it and/or modify it under the
terms of the GNU General Public License as published by the Free Software
Foundation, version 3. It is distributed WITHOUT ANY WARRANTY; without even the
implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.

This file lists what the plug-in (VST3, LV2), the standalone app and tsr-render
contain, with each component's attribution and full licence text, and the system
libraries they load at run time.

Contents

  1. Tamsor Zido (GNU GPL v3)
  2. JUCE 7.0.5 (GNU GPL v3)
  3. Steinberg VST3 SDK (GNU GPL v3; its base library BSD-3-Clause)
  4. KissFFT 131.1.0 (BSD-3-Clause)
  5. Band layout derived from DeepFilterNet (MIT or Apache-2.0)
  6. DM Sans (SIL Open Font License 1.1)
  7. Oswald (SIL Open Font License 1.1)
  8. JetBrains Mono (SIL Open Font License 1.1)
  9. DSEG14 Classic (SIL Open Font License 1.1)
 10. C++ runtime: libstdc++ and libgcc_s (GPL v3 with the GCC Runtime
     Library Exception 3.1)
 11. System libraries loaded at run time (GNU C Library, FreeType, libpng16,
     libjpeg-turbo, zlib)
 12. Network weights: where the training material came from
 13. Trademark
 14. Apache License 2.0 (full text)
 15. GNU General Public License v3 (full text)
TEXT

section "1. Tamsor Zido"
cat <<'TEXT'
Tamsor Zido 1.1.6, copyright the Tamsor developers.
Licence: GNU General Public License, version 3 (full text in section 15).
TEXT

section "2. JUCE 7.0.5"
cat <<'TEXT'
JUCE 7.0.5, copyright 2015-2022 Raw Material Software Limited.
https://juce.com - the modules as shipped by Debian (package juce-modules-source).

This build uses JUCE under the GNU General Public License, version 3 (full text in
section 15), not under a commercial JUCE licence. Some JUCE modules are also
available under the ISC licence; the GPL v3 covers the whole.
TEXT

section "3. Steinberg VST3 SDK"
cat <<'TEXT'
VST3 SDK (the copy inside Debian's JUCE modules), copyright 2018-2021 Steinberg
Media Technologies GmbH. Used under the GNU General Public License, version 3
(full text in section 15). Its "base" library is under the BSD-3-Clause licence:

  Redistribution and use in source and binary forms, with or without modification,
  are permitted provided that the following conditions are met:
    * Redistributions of source code must retain the above copyright notice,
      this list of conditions and the following disclaimer.
    * Redistributions in binary form must reproduce the above copyright notice,
      this list of conditions and the following disclaimer in the documentation
      and/or other materials provided with the distribution.
    * Neither the name of the Steinberg Media Technologies nor the names of its
      contributors may be used to endorse or promote products derived from this
      software without specific prior written permission.
  THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND
  ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED
  WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED.
  IN NO EVENT SHALL THE COPYRIGHT OWNER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT,
  INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING,
  BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE,
  DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF
  LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE
  OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED
  OF THE POSSIBILITY OF SUCH DAMAGE.
TEXT

section "4. KissFFT 131.1.0"
printf 'KissFFT 131.1.0, compiled into the program from third_party/kissfft.\n\n'
cat "$root/third_party/kissfft/COPYING"
printf '\n'
cat "$root/third_party/kissfft/LICENSES/BSD-3-Clause"

section "5. Band layout derived from DeepFilterNet"
cat <<'TEXT'
The 32 analysis bands and the rule that forms them follow DeepFilterNet
(https://github.com/Rikorose/DeepFilterNet), copyright (c) 2021 Hendrik Schroeter,
licensed under the MIT licence or the Apache License 2.0 (full text in section 14),
at your option, as that project states. The MIT licence:

MIT License

Copyright (c) 2021 Hendrik Schroeter

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
TEXT

n=6
for font in "DM Sans:DMSans" "Oswald:Oswald" "JetBrains Mono:JetBrainsMono" "DSEG14 Classic:DSEG"; do
  name=${font%%:*}
  file=${font##*:}-OFL.txt
  section "$n. $name"
  printf 'The font %s, embedded in the program (resources/fonts/%s).\n\n' "$name" "$file"
  cat "$root/resources/fonts/$file"
  n=$((n + 1))
done

section "10. C++ runtime: libstdc++ and libgcc_s"
cat <<'TEXT'
The programs are compiled with GCC 12 and use its C++ runtime (libstdc++.so.6 and
libgcc_s.so.1, loaded from the system), copyright the Free Software Foundation,
Inc., under the GNU General Public License version 3 with the GCC Runtime Library
Exception, version 3.1:

TEXT
sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/^requirements of the license of GCC\./p' "$gcc_copyright"

section "11. System libraries loaded at run time"
cat <<'TEXT'
The plug-in binaries link these libraries of the operating system dynamically; they
are not part of this program and keep their own licences (on Debian, the full texts
are in /usr/share/doc/PACKAGE/copyright):

- GNU C Library (libc.so.6, libm.so.6, the loader ld-linux-x86-64.so.2): GNU
  Lesser General Public License 2.1 or later. Package libc6.
- FreeType (libfreetype.so.6): the FreeType License (FTL) or GPL v2, at the
  user's option. Package libfreetype6.
- libpng16 (libpng16.so.16): the libpng license (PNG Reference Library License
  version 2). Package libpng16-16.
- libjpeg-turbo (libjpeg.so.62): the IJG licence, the modified BSD-3-Clause
  licence and the zlib licence. This software is based in part on the work of
  the Independent JPEG Group. Package libjpeg62-turbo.
- zlib (libz.so.1): the zlib licence, copyright Jean-loup Gailly and Mark Adler.
  Package zlib1g.
TEXT

section "12. Network weights: where the training material came from"
cat <<'TEXT'
The embedded network weights (resources/tsn1f.tsnw, resource "tsn1f_tsnw") were trained by this
project (training/) on mixtures made from the following Debian packages. No audio from them is
contained in the program; they are listed for provenance, with the licences their Debian
copyright files state:

- Speech: asterisk-core-sounds-en-wav, -es-g722, -fr-g722 (Digium voice prompts,
  CC-BY-SA-3.0); fillets-ng-data-cs (Czech voice acting, GPL-2); tuxpaint-stamps-default
  (spoken stamp descriptions, GPL-2); warzone2100-data (spoken messages, GPL-2+ / CC0-1.0);
  festvox-us-slt-hts (CMU ARCTIC "slt" HTS voice through festival, EST licence).
- Noise and ambience: 0ad-data (CC-BY-SA-3.0), supertuxkart-data (GPL-3+), hedgewars-data
  (GPL-2 / CC-BY-SA-3.0), sonic-pi-samples (CC-BY-SA-4.0 / MIT).
- Held out for validation only: asterisk-core-sounds-ru-g722, other tuxpaint languages,
  freedroidrpg-data (GPL-2+), megaglest-data (CC-BY-SA-3.0 / GPL-2+).
- Room responses and the remaining noises are synthetic.
TEXT

section "13. Trademark"
cat <<'TEXT'
VST is a registered trademark of Steinberg Media Technologies GmbH.
TEXT

section "14. Apache License 2.0"
cat "$apache"

section "15. GNU General Public License v3"
cat "$root/LICENSE"
} > "$out"
echo "$out ($(wc -c < "$out") bytes)"
