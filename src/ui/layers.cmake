# Which other ui folders each ui folder may include; read by the layering test
# (tests/layers), which fails on any other include between ui folders. All of
# src/ui is one library (tarvok_ui); the core, common, the platform and Qt are
# open to every folder. Nothing includes app, the composition root, but
# src/main.cpp.
#
#   folder          any header of that ui folder
#   folder/file.h   that header only
#
# clang-format off
tarvok_ui_layer(kit)
tarvok_ui_layer(viewer   kit)
tarvok_ui_layer(editor   kit)
tarvok_ui_layer(print    kit)
tarvok_ui_layer(settings kit)
tarvok_ui_layer(panels   viewer kit)
tarvok_ui_layer(search   viewer kit)
tarvok_ui_layer(toolbar  panels/side_panel.h viewer kit)
tarvok_ui_layer(shell    toolbar search panels viewer editor print settings kit)
tarvok_ui_layer(app      shell toolbar search panels viewer editor print settings kit)
# clang-format on
