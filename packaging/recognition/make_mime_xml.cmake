# Writes the shared-mime-info entry for Enable Word Processor 4.x documents:
#   cmake -DOUT=en4.xml -P make_mime_xml.cmake
#
# The <magic> language has no offsets read from the file, so it cannot follow
# the text start to the first record the way en4.magic does. It gets as near
# as it can by naming every text start the file(1) entry accepts (11 to 511)
# and testing, at each, the header of the first record: its flag bytes and
# its length in one masked 32-bit little-endian match (the length in the low
# half, the first flag byte in bits 16-23, the second in bits 24-31).
# The record behind it is out of reach, so only the first records that say
# most by themselves count here: a ruler, a spec record, a font table, or a
# text line that ends a paragraph or runs on softly. A body that starts with
# a plain text line or an empty record is known by its name alone.
if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=<file> -P make_mime_xml.cmake")
endif()

set(first 11)
set(last 511)

# Masked first-record headers: value, mask, and a nested test (payload offset,
# byte) or nothing.
#   ruler:      first flag bit 0x08, second flag bit 0x02 clear, L below 1 KiB
#   spec:       masked flags 0xC0 and 0x48, L below 1 KiB
#   font table: first flag bits 0x80 set and 0x48 clear, L below 4 KiB, kind 9
#   paragraph:  first flag 0x04 (0x10 ignored), second none of 0x02 0x08 0x40
#   soft:       first flag 0 (0x10 ignored), second 0x10 of 0x02 0x08 0x10 0x40
set(kinds
    "0x00080000 0x0208fc00"
    "0x48c00000 0x5aeffc00"
    "0x00800000 0x00c8f000 2 9"
    "0x00040000 0x4aeff000"
    "0x10000000 0x5aeff000")

set(xml [=[<?xml version="1.0" encoding="UTF-8"?>
<!-- Enable Word Processor 4.x documents. Written by make_mime_xml.cmake. -->
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-enable-wp4">
    <comment>Enable Word Processor 4.x document</comment>
    <generic-icon name="x-office-document"/>
    <glob pattern="*.en4"/>
    <magic priority="50">
      <!-- bytes 6 to 10 zero; the text start at 3, then the first record -->
      <match type="big32" offset="6" value="0">
        <match type="byte" offset="10" value="0">
]=])
foreach(start RANGE ${first} ${last})
  string(APPEND xml "          <match type=\"little16\" offset=\"3\" value=\"${start}\">\n")
  foreach(kind IN LISTS kinds)
    separate_arguments(kind)
    list(GET kind 0 value)
    list(GET kind 1 mask)
    list(LENGTH kind parts)
    set(match "<match type=\"little32\" offset=\"${start}\" value=\"${value}\" mask=\"${mask}\"")
    if(parts EQUAL 4)
      list(GET kind 2 at)
      list(GET kind 3 byte)
      math(EXPR at "${start} + 4 + ${at}")
      string(APPEND xml "            ${match}>\n"
                        "              <match type=\"byte\" offset=\"${at}\" value=\"${byte}\"/>\n"
                        "            </match>\n")
    else()
      string(APPEND xml "            ${match}/>\n")
    endif()
  endforeach()
  string(APPEND xml "          </match>\n")
endforeach()
string(APPEND xml [=[        </match>
      </match>
    </magic>
  </mime-type>
</mime-info>
]=])
file(WRITE "${OUT}" "${xml}")
