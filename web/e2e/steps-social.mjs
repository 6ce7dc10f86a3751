// Window-test steps of the friends list, the inbox and the Home balloons against the services fake.
export async function socialSteps() {}
