# Completes the plug-in description that JUCE's LV2 helper writes (dsp.ttl): the
# maintainer's e-mail as a mailto: IRI (JUCE writes a relative IRI), the licence,
# the plug-in class, and as each parameter's lv2:default the value a new instance
# starts with (START_VALUES, "id=value" items), which LV2 hosts show before the
# plug-in has sent any value. Safe to run twice.
#   cmake -DTTL=path/dsp.ttl -DLICENSE_URI=... -DPLUGIN_CLASS=lv2:FilterPlugin
#         "-DSTART_VALUES=strength=30;dereverb_amount=60" -P PatchLv2Ttl.cmake
file(READ "${TTL}" ttl)
foreach(item IN LISTS START_VALUES)
  string(REPLACE "=" ";" pair "${item}")
  list(GET pair 0 id)
  list(GET pair 1 value)
  string(FIND "${ttl}" "plug:${id}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "PatchLv2Ttl: no parameter plug:${id} in ${TTL}")
  endif()
  string(SUBSTRING "${ttl}" ${at} -1 tail)
  string(FIND "${tail}" "lv2:default " d)
  string(SUBSTRING "${tail}" 0 ${d} head)
  string(SUBSTRING "${tail}" ${d} -1 rest)
  string(REGEX REPLACE "^lv2:default [^ ;\t]+" "lv2:default ${value}" rest "${rest}")
  string(SUBSTRING "${ttl}" 0 ${at} before)
  set(ttl "${before}${head}${rest}")
endforeach()
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")
if(NOT ttl MATCHES "doap:license")
  string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin, ${PLUGIN_CLASS} ;\n\tdoap:license <${LICENSE_URI}> ;\n" patched "${ttl}")
  if(patched STREQUAL ttl)
    message(FATAL_ERROR "PatchLv2Ttl: no plug-in subject found in ${TTL}")
  endif()
  set(ttl "${patched}")
endif()
file(WRITE "${TTL}" "${ttl}")
