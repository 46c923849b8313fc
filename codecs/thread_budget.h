#pragma once
// How many threads one picture's reading or writing may use: the cores that no other file of a
// run is using. 1 does everything on the calling thread.

void SetPictureThreads(int threads);
int PictureThreads();
