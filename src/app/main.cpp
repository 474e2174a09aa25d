#include "MsnApplication.h"


int
main()
{
	MsnApplication* application = new MsnApplication();
	application->Run();
	delete application;
	return 0;
}
