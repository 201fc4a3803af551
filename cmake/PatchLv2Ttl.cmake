# Completes the plug-in description that JUCE's LV2 helper writes (dsp.ttl): the
# maintainer's e-mail as a mailto: IRI (JUCE writes a relative IRI), the licence and
# the plug-in class. Safe to run twice.
#   cmake -DTTL=path/dsp.ttl -DLICENSE_URI=... -DPLUGIN_CLASS=lv2:FilterPlugin -P PatchLv2Ttl.cmake
file(READ "${TTL}" ttl)
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")
if(NOT ttl MATCHES "doap:license")
  string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin, ${PLUGIN_CLASS} ;\n\tdoap:license <${LICENSE_URI}> ;\n" patched "${ttl}")
  if(patched STREQUAL ttl)
    message(FATAL_ERROR "PatchLv2Ttl: no plug-in subject found in ${TTL}")
  endif()
  set(ttl "${patched}")
endif()
file(WRITE "${TTL}" "${ttl}")
