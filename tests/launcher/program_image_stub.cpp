// Stands in for the application's image object in the launcher's own tests.
extern "C" const unsigned char qhsy_program_image[] = {'I', 'M', 'G', 0};
