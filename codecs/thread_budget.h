#pragma once
// How many threads one picture's reading or writing may use: the cores that no other file of a
// run is using. 1 does everything on the calling thread.

void SetPictureThreads(int threads);
int PictureThreads();

// While alive, the pictures read and written on the calling thread use threads of their own
// (the cores free when a run's conversion began), in place of the run's share.
class CPictureThreads {
public:
    explicit CPictureThreads(int threads);
    ~CPictureThreads();
    CPictureThreads(const CPictureThreads&) = delete;
    CPictureThreads& operator=(const CPictureThreads&) = delete;

private:
    int m_before;
};
