# Native libraries behind App/Platform. Each becomes an imported target
# (PkgConfig::NAME); only framelux_core links them.
set(FRAMELUX_PKG_MODULES
  xcb xcb-randr xcb-shm xcb-composite xcb-xfixes xcb-xinput xcb-xtest
  xcb-ewmh xcb-icccm xcb-keysyms xcb-image xcb-util xcb-shape xcb-damage xcb-screensaver
  libwebp libheif libpng spng zlib libplist-2.0 expat libzip tesseract lept zxing
  libavformat libavcodec libavutil libswscale libswresample
  libpulse libpulse-simple speexdsp libebur128 pocketsphinx imagequant
  atspi-2 opencv4 poppler-qt6 simdjson icu-i18n icu-uc)
set(FRAMELUX_PKG_TARGETS)
foreach(mod IN LISTS FRAMELUX_PKG_MODULES)
  string(MAKE_C_IDENTIFIER "${mod}" id)
  pkg_check_modules(${id} IMPORTED_TARGET ${mod})
  if(${id}_FOUND)
    # Some .pc files name include folders that their packages no longer ship.
    get_target_property(dirs PkgConfig::${id} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      set(kept)
      foreach(d IN LISTS dirs)
        if(EXISTS "${d}")
          list(APPEND kept "${d}")
        endif()
      endforeach()
      set_target_properties(PkgConfig::${id} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${kept}")
    endif()
    list(APPEND FRAMELUX_PKG_TARGETS PkgConfig::${id})
  else()
    message(WARNING "Framelux: ${mod} not found; run scripts/setup")
  endif()
endforeach()
find_library(GIF_LIBRARY gif)
# libimagequant searches palettes on OpenMP threads; the GIF writer sets how
# many. Only the runtime is linked: no code of ours is built with OpenMP.
find_package(OpenMP REQUIRED COMPONENTS CXX)
