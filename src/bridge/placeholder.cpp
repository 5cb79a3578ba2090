// The connector is added here.
