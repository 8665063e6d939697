# SPDX-License-Identifier: MIT
# A manifest for the layers check to refuse, the tree's folder being ROOT: a library of
# settings/ that reaches one of station/ through another of settings/.
set(TARGETS "settings;settings_words;station_settings;station_protocol")
set(TARGET_settings_TYPE "STATIC_LIBRARY")
set(TARGET_settings_FOLDER "${ROOT}/settings")
set(TARGET_settings_LINKS "settings_words")
set(TARGET_settings_words_TYPE "STATIC_LIBRARY")
set(TARGET_settings_words_FOLDER "${ROOT}/settings/words")
set(TARGET_settings_words_LINKS "station_settings")
set(TARGET_station_settings_TYPE "STATIC_LIBRARY")
set(TARGET_station_settings_FOLDER "${ROOT}/station")
set(TARGET_station_settings_LINKS "station_protocol")
set(TARGET_station_protocol_TYPE "STATIC_LIBRARY")
set(TARGET_station_protocol_FOLDER "${ROOT}/station")
set(TARGET_station_protocol_LINKS "")
