# cmake -DFOLDER=<folder> -DOUTPUT=<file> -P embed_pages.cmake
#
# Writes every Markdown page of the folder as the initializer of a HelpPage.
file(GLOB pages ${FOLDER}/*.md)
file(WRITE ${OUTPUT} "")
foreach(page IN LISTS pages)
  get_filename_component(topic ${page} NAME_WLE)
  file(READ ${page} markdown)
  file(APPEND ${OUTPUT} "{\"${topic}\", R\"help_page(${markdown})help_page\"},\n")
endforeach()
