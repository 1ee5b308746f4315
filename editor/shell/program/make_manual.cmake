# Builds Manual/index.html from docs/: one page with a table of contents and every
# document's text (HTML-escaped, kept as written), and the pictures beside it.
# Run with -DDOCS=<docs folder> -DOUT=<manual folder>.
file(GLOB docs ${DOCS}/*.md)
list(SORT docs)
file(MAKE_DIRECTORY ${OUT}/images)
file(GLOB images ${DOCS}/images/*.png)
if(images)
  file(COPY ${images} DESTINATION ${OUT}/images)
endif()
set(toc "")
set(body "")
foreach(doc ${docs})
  get_filename_component(name ${doc} NAME_WE)
  file(READ ${doc} text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REGEX REPLACE "!\\[([^]]*)\\]\\(images/([^)]+)\\)" "<img alt=\"\\1\" src=\"images/\\2\">" text "${text}")
  string(APPEND toc "<li><a href=\"#${name}\">${name}</a></li>\n")
  string(APPEND body "<section id=\"${name}\"><h2>${name}</h2>\n<pre>${text}</pre></section>\n")
endforeach()
file(WRITE ${OUT}/index.html.tmp
"<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>Tolvan マニュアル</title>\n"
"<style>body{font-family:sans-serif;margin:2em} pre{white-space:pre-wrap}</style></head><body>\n"
"<h1>Tolvan マニュアル</h1>\n<ul>\n${toc}</ul>\n${body}</body></html>\n")
file(RENAME ${OUT}/index.html.tmp ${OUT}/index.html)
