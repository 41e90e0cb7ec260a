# Build-time packing of repository files into zlib-compressed blobs linked into a target.
# (The packer and zorv_embed() arrive with tools/; see tools/CMakeLists.txt.)
