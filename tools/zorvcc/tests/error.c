#error this source stops the compile
