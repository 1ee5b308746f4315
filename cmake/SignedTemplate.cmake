# Run as a script (cmake -P) by the template build: a template folder that names a shipped
# plug-in gets the plug-in and a Template.xml carrying its signature.
#   SOURCE         the Template.xml of the source tree (its PluginFileSign empty)
#   PLUGIN         the signed plug-in, its signature text in PLUGIN.sign
#   OUTPUT_FOLDER  the template folder being built
# Writes OUTPUT_FOLDER/Template.xml (SOURCE with the signature text as PluginFileSign) and
# copies PLUGIN into OUTPUT_FOLDER, each through a temporary file renamed into place, so a
# reader finds the old file or the new one, never half of one. The source tree is only read.
foreach(var SOURCE PLUGIN OUTPUT_FOLDER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SignedTemplate.cmake: ${var} is not set")
  endif()
endforeach()

file(READ ${PLUGIN}.sign signature)
string(STRIP "${signature}" signature)
# The text goes into XML unescaped: only Base64 may pass.
if(NOT signature MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "${PLUGIN}.sign holds no Base64 signature")
endif()

file(READ ${SOURCE} text)
set(empty "<Key name=\"PluginFileSign\"></Key>")
string(FIND "${text}" "${empty}" first)
string(FIND "${text}" "${empty}" last REVERSE)
if(first LESS 0 OR NOT first EQUAL last)
  message(FATAL_ERROR "${SOURCE} must hold exactly one empty PluginFileSign key")
endif()
string(REPLACE "${empty}" "<Key name=\"PluginFileSign\">${signature}</Key>" text "${text}")

get_filename_component(name ${PLUGIN} NAME)
file(MAKE_DIRECTORY ${OUTPUT_FOLDER})
file(COPY_FILE ${PLUGIN} ${OUTPUT_FOLDER}/${name}.new)
file(RENAME ${OUTPUT_FOLDER}/${name}.new ${OUTPUT_FOLDER}/${name})
file(WRITE ${OUTPUT_FOLDER}/Template.xml.new "${text}")
file(RENAME ${OUTPUT_FOLDER}/Template.xml.new ${OUTPUT_FOLDER}/Template.xml)
