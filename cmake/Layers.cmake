# The layering of the build, from the bottom up: each folder with the folders its code builds on
# (see quillora_layer in Quillora.cmake). Configure stops at any use of a folder not below. A
# folder's tests that use more than its code have a line of their own.
quillora_layer(platform/sanitizers BASE)
quillora_layer(platform/locks BASE)
quillora_layer(testsupport BASE USES platform/sanitizers)

quillora_layer(platform/files)
quillora_layer(platform/registry USES platform/files)
quillora_layer(platform/wav)
quillora_layer(platform/resample)
quillora_layer(platform/audio USES platform/resample platform/wav)
quillora_layer(platform/denoise)
quillora_layer(platform/voice)
quillora_layer(platform/desktop)
quillora_layer(platform/http)
quillora_layer(platform/speech)

quillora_layer(zepmem)
quillora_layer(zepgen USES platform/files)
quillora_layer(zeputil USES zepgen platform/registry)
quillora_layer(zepxml USES zeputil platform/http)
quillora_layer(zepsndconv USES zeputil platform/resample platform/wav)
quillora_layer(zepspeech USES zepxml zepsndconv platform/speech)
quillora_layer(zepaudio USES zepsndconv)

quillora_layer(rules)
quillora_layer(service USES rules zepgen platform/files)
quillora_layer(service/tests USES service zepxml)
quillora_layer(web USES zeputil)

# The program: the JUCE modules it builds (quillora/), its framework, store, audio and screens.
quillora_layer(quillora)
quillora_layer(quillora/framework/core USES zepxml platform/desktop)
quillora_layer(quillora/framework/juce USES quillora/framework/core quillora)
quillora_layer(quillora/store USES quillora/framework/core zepsndconv rules)
quillora_layer(quillora/audio USES quillora/framework/core zepsndconv platform/audio platform/voice platform/denoise)
quillora_layer(quillora/audio/tests USES quillora/audio platform/speech)
quillora_layer(quillora/app USES quillora/store quillora/audio zepspeech)
quillora_layer(quillora/main USES quillora/app quillora/framework/juce)
quillora_layer(zepaudio/engines/tests USES zepaudio quillora/audio)

quillora_layer(cmake)
quillora_layer(bench USES quillora/main zepaudio web service)
