# Makes the compact word list the reader loads (read/lexicon.h) from a plain
# one (a word a line): the words of ASCII letters and apostrophes, as the
# list writes them (names capitalised), sorted, once each, after the header
# line.
#   cmake -DINPUT=/usr/share/dict/american-english -DOUTPUT=english.words -P word-list.cmake
file(STRINGS "${INPUT}" words REGEX "^[A-Za-z][A-Za-z']*$")
list(SORT words)
list(REMOVE_DUPLICATES words)
list(JOIN words "\n" text)
if(text)
  string(APPEND text "\n")
endif()
file(WRITE "${OUTPUT}" "tarnwick words 1\n${text}")
